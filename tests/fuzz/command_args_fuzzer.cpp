// The decoding of page command arguments: a key reads as text exactly when the payload is an
// object whose member is a string (or, for optional keys, also when it is absent or null),
// every refusal names the key and the command, and a command is answered exactly once.
#include "bridge/command_args.hpp"
#include "bridge/dispatcher.hpp"
#include "fuzz_check.hpp"
#include "support/fake_app.hpp"

using namespace zolt;

namespace {

constexpr std::string_view kCommand = "daemon_request";

bool names_key_and_command(const std::string& error, std::string_view key) {
  return error.starts_with("invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ");
}

void check_key(const bridge::CommandArgs& args, const std::variant<Json, platform::RawBytes>& payload,
               std::string_view key) {
  const Json* member = nullptr;
  if (const Json* json = std::get_if<Json>(&payload); json && json->is_object())
    if (auto it = json->find(key); it != json->end()) member = &*it;
  const bool is_text = member && member->is_string();

  const auto required = args.required_text(key);
  fuzz::check(required.has_value() == is_text, "a required key reads exactly when it is a string");
  if (required) fuzz::check(*required == member->get_ref<const std::string&>(), "the text read is the member");
  else fuzz::check(names_key_and_command(required.error(), key), "a refusal names the key and the command");

  const auto optional = args.optional_text(key);
  const bool is_absent = std::holds_alternative<Json>(payload) && (!member || member->is_null());
  fuzz::check(optional.has_value() == (is_text || is_absent), "an optional key reads when a string or absent");
  if (optional) fuzz::check(optional->has_value() == is_text, "only a string gives a text");
  else fuzz::check(names_key_and_command(optional.error(), key), "a refusal names the key and the command");
}

// set_tray_summary through the dispatcher, with a tray in place.
void check_tray_summary(const std::variant<Json, platform::RawBytes>& payload) {
  testing::FakeApp app;
  fuzz::check(app.build_tray_icon({.id = "zolt-tray"}).has_value(), "the fake tray builds");
  int answers = 0;
  std::optional<Result<Json>> answer;
  platform::Invocation invocation{"set_tray_summary", payload, platform::Responder([&](Result<Json> r) {
                                    ++answers;
                                    answer = std::move(r);
                                  })};
  fuzz::check(bridge::handle_invoke(app, invocation), "set_tray_summary is a command");
  fuzz::check(answers == 1, "the command is answered exactly once");
  if (*answer) fuzz::check(**answer == nullptr, "a set summary answers null");
  else fuzz::check(answer->error().starts_with("invalid args `"), "a refusal is an argument error");
}

}  // namespace

// The first byte chooses a JSON payload or a bytes payload made of the rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  std::variant<Json, platform::RawBytes> payload = platform::RawBytes(data + 1, data + size);
  if (data[0] % 2 == 0) {
    Json json = Json::parse(fuzz::as_text(data + 1, size - 1), nullptr, false);
    if (json.is_discarded()) return -1;
    payload = std::move(json);
  }
  const bridge::CommandArgs args(kCommand, payload);
  for (const std::string_view key : {"method", "path", "body"}) check_key(args, payload, key);
  check_tray_summary(payload);
  return 0;
}

// The parsing of the daemon's answer: the body is the repaired text after the first blank line
// and reaches the page as JSON; behind a well-formed status line the status is its code,
// whatever follows.
#include "bridge/daemon_proxy.hpp"
#include "fuzz_check.hpp"
#include "platform/utf8.hpp"

using namespace zolt;

namespace {

std::string body_after_head(std::string_view raw) {
  const std::string text = platform::to_valid_utf8(raw);
  const auto head_end = text.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : text.substr(head_end + 4);
}

}  // namespace

// The first two bytes are a status code for the well-formed line; the rest follows it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto raw = fuzz::as_text(data, size);
  if (auto response = bridge::parse_daemon_response(std::string(raw))) {
    fuzz::check(response->body == body_after_head(raw), "the body is what follows the head");
    fuzz::check(!bridge::to_json(*response).dump().empty(), "the answer serialises");
  }

  if (size < 2) return 0;
  const auto code = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const auto rest = raw.substr(2);
  const auto response = bridge::parse_daemon_response("HTTP/1.0 " + std::to_string(code) + " " + std::string(rest));
  fuzz::check(response.has_value(), "a well-formed status line parses");
  fuzz::check(response->status == code, "the status is the line's code");
  fuzz::check(response->body == body_after_head(rest), "the body is what follows the head");
  return 0;
}

/*
 * Reads text members out of a page command's argument payload and turns each failure into a
 * message that names both the key and the command. required_text and optional_text first refuse a
 * raw-bytes payload. They then look the key up through member(), which yields null for a
 * non-object payload or an absent key, and convert the value with as_text. An absent member is an
 * error for required_text but an empty optional for optional_text. CommandArgs keeps only a view
 * of the command name and a reference to the payload, so the invocation must outlive it.
 */
#include "bridge/command_args.hpp"

namespace zolt::bridge {

namespace {

// The JSON reader's own text for a value that is not a string.
Result<std::string> as_text(const Json& value) {
  try {
    // A value that is not a string, such as a number or an object, makes get throw type_error, and
    // the reader's what() text becomes the failure reason.
    return value.get<std::string>();
  } catch (const Json::type_error& e) {
    return fail(e.what());
  }
}

}  // namespace

const Json* CommandArgs::member(std::string_view key) const {
  const auto& json = std::get<Json>(payload_);
  if (!json.is_object()) return nullptr;
  const auto it = json.find(key);
  // Dereferencing the iterator gives the member's address inside the payload, so the pointer stays
  // valid only while the payload does.
  return it == json.end() ? nullptr : &*it;
}

std::string CommandArgs::invalid(std::string_view key, const std::string& reason) const {
  // For example, key "path", command "daemon_request" and reason "x" give "invalid args `path` for
  // command `daemon_request`: x".
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason;
}

std::string CommandArgs::bytes_payload(std::string_view key) const {
  return invalid(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                          " but the IPC call used a bytes payload");
}

Result<std::string> CommandArgs::required_text(std::string_view key) const {
  if (std::holds_alternative<platform::RawBytes>(payload_))
    return fail(bytes_payload(key));
  const Json* value = member(key);
  if (!value)
    return fail(invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  auto text = as_text(*value);
  if (!text) return fail(invalid(key, text.error()));
  return text;
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (std::holds_alternative<platform::RawBytes>(payload_))
    return fail(bytes_payload(key));
  const Json* value = member(key);
  // Null is treated like an absent member, but any other non-string value, such as a number, still
  // fails through as_text.
  if (!value || value->is_null()) return std::optional<std::string>();
  auto text = as_text(*value);
  if (!text) return fail(invalid(key, text.error()));
  return std::optional<std::string>(std::move(*text));
}

}  // namespace zolt::bridge

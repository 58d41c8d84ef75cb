#pragma once
// The argument object of one page command, read key by key under the commands' shared rules.
#include "platform/platform.hpp"

namespace zolt::bridge {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const std::variant<Json, platform::RawBytes>& payload)
      : command_(command), payload_(payload) {}

  Result<std::string> required_text(std::string_view key) const;
  // None for an absent member or null.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;

 private:
  // The member named key; null when absent or when the payload is not an object.
  const Json* member(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& reason) const;
  std::string bytes_payload(std::string_view key) const;

  std::string_view command_;
  const std::variant<Json, platform::RawBytes>& payload_;
};

}  // namespace zolt::bridge

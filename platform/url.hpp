#pragma once
// Absolute URLs as the WHATWG URL Standard parses and serialises them, without a base URL.
#include <optional>
#include <string>
#include <string_view>

namespace zolt::platform {

struct Url {
  std::string scheme;  // lower case, without the colon
  std::string href;    // the serialisation
};

// None when the text is not a valid absolute URL (or not valid UTF-8).
std::optional<Url> parse_url(std::string_view text);

}  // namespace zolt::platform

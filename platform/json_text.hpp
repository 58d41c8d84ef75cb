#pragma once
// Compact JSON text, byte for byte as Json::dump(-1, ' ', true) writes it: pure ASCII, with every
// other character as a \u escape. The page's engine takes ASCII text by copying it, where UTF-8
// with a single non-ASCII character is decoded to UTF-16 a character at a time; and the strings
// are copied in runs, so an answer of many megabytes serialises at memory speed.
#include "platform/platform.hpp"

namespace zolt::platform {

// Strings must hold valid UTF-8, as every answer's do (dump() would throw on anything else).
std::string to_json_text(const Json& value);

}  // namespace zolt::platform

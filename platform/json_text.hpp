#pragma once
// Compact JSON text, byte for byte as Json::dump(-1, ' ', true) writes it: pure ASCII, with every
// other character as a \u escape. The page's engine takes ASCII text by copying it, where UTF-8
// with a single non-ASCII character is decoded to UTF-16 a character at a time; and the strings
// are copied in runs found a word at a time, in one pass, so an answer of many megabytes
// serialises at memory speed.
#include "platform/platform.hpp"

namespace zolt::platform {

// Every answer's strings hold valid UTF-8; an ill-formed sequence would be written as U+FFFD, as
// dump() writes it with error_handler_t::replace.
std::string to_json_text(const Json& value);

}  // namespace zolt::platform

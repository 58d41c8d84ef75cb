#pragma once
// UTF-8 reading shared by the file reader, the daemon proxy and the URL parser.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::platform {

// Length of the well-formed sequence at s[i] (its code point in cp), or of its maximal
// ill-formed prefix negated (at least one byte).
int sequence_at(std::string_view s, std::size_t i, char32_t& cp);
bool is_valid_utf8(std::string_view bytes);
// Every ill-formed sequence becomes U+FFFD (one per maximal ill-formed subpart).
std::string to_valid_utf8(std::string_view bytes);
// The code points of valid UTF-8 text (callers check validity first).
std::vector<char32_t> code_points(std::string_view text);
std::string encode_utf8(char32_t cp);
// The Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);
// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);
// The pieces between every ASCII separator (which never occurs inside a UTF-8 sequence).
std::vector<std::string_view> split_at(std::string_view text, char separator);

}  // namespace zolt::platform

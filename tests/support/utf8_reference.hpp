#pragma once
// A UTF-8 repair written straight from the table of well-formed byte sequences in the Unicode
// standard, sharing nothing with platform/utf8.cpp, to check that code against.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zolt::testing {

struct ByteRange {
  unsigned char lo, hi;
};

// Each row: the allowed range of every byte of one kind of well-formed sequence.
struct WellFormedRow {
  std::size_t length;
  std::array<ByteRange, 4> bytes;
};

inline constexpr ByteRange kTail{0x80, 0xBF};
inline constexpr std::array<WellFormedRow, 9> kWellFormed = {{
    {1, {{{0x00, 0x7F}}}},                           // U+0000..U+007F
    {2, {{{0xC2, 0xDF}, kTail}}},                    // U+0080..U+07FF
    {3, {{{0xE0, 0xE0}, {0xA0, 0xBF}, kTail}}},      // U+0800..U+0FFF
    {3, {{{0xE1, 0xEC}, kTail, kTail}}},             // U+1000..U+CFFF
    {3, {{{0xED, 0xED}, {0x80, 0x9F}, kTail}}},      // U+D000..U+D7FF
    {3, {{{0xEE, 0xEF}, kTail, kTail}}},             // U+E000..U+FFFF
    {4, {{{0xF0, 0xF0}, {0x90, 0xBF}, kTail, kTail}}},  // U+10000..U+3FFFF
    {4, {{{0xF1, 0xF3}, kTail, kTail, kTail}}},      // U+40000..U+FFFFF
    {4, {{{0xF4, 0xF4}, {0x80, 0x8F}, kTail, kTail}}},  // U+100000..U+10FFFF
}};

// How many leading bytes of s match the row, up to its length.
inline std::size_t matching_prefix(const WellFormedRow& row, std::string_view s) {
  std::size_t n = 0;
  while (n < row.length && n < s.size() && static_cast<unsigned char>(s[n]) >= row.bytes[n].lo &&
         static_cast<unsigned char>(s[n]) <= row.bytes[n].hi)
    ++n;
  return n;
}

// Copies every well-formed sequence and puts one U+FFFD for each maximal subpart: the longest
// start of some well-formed sequence, or a single byte that starts none.
inline std::string reference_repair(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    std::size_t longest = 0;
    bool whole = false;
    for (const auto& row : kWellFormed) {
      const std::size_t n = matching_prefix(row, s);
      if (n == row.length) whole = true;
      if (n > longest) longest = n;
    }
    if (whole) {
      out += s.substr(0, longest);
    } else {
      out += "\xEF\xBF\xBD";
      if (longest == 0) longest = 1;
    }
    s.remove_prefix(longest);
  }
  return out;
}

}  // namespace zolt::testing

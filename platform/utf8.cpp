/*
 * Checks and decodes UTF-8. sequence_at reads one sequence at a time, and every other routine here
 * calls it in a loop. is_valid_utf8 and to_valid_utf8 first hop over ASCII runs with skip_ascii.
 * An ill-formed sequence is measured as its maximal ill-formed prefix, so to_valid_utf8 and
 * code_points put one U+FFFD in place of each such prefix and then carry on after it.
 */
#include "platform/utf8.hpp"

#include <cstring>

namespace zolt::platform {

namespace {

// Where the run of ASCII bytes starting at s[i] ends; large daemon answers are mostly ASCII.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  // memcpy copies 32 bytes into four words, so alignment never matters. Any set high bit marks a
  // non-ASCII byte in the block, and the byte loop below then finds it. For example, 40 ASCII
  // bytes from 0 take i to 32 here and to 40 below.
  for (std::uint64_t w[4]; i + sizeof w <= s.size(); i += sizeof w) {
    std::memcpy(w, s.data() + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

// s[i] is read unchecked, so i must be below s.size(). The result is never 0, so a caller that
// advances by its magnitude always moves on.
int sequence_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len;
  // Only the second byte gets a narrowed range. E0 needs A0..BF (no overlong forms), ED needs
  // 80..9F (no surrogates), F0 needs 90..BF and F4 needs 80..8F. Later bytes go back to 80..BF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5..FF and lone continuation bytes are one-byte ill-formed prefixes.
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    // When byte k is bad or missing, the k bytes before it are the ill-formed prefix. For E2 82 41
    // the result is -2, so 41 is decoded next on its own.
    if (i + k >= s.size()) return -k;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return -k;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = skip_ascii(bytes, 0); i < bytes.size(); i = skip_ascii(bytes, i)) {
    const int n = sequence_at(bytes, i, cp);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  std::size_t copied = 0;  // bytes before this are already in out
  for (std::size_t i = skip_ascii(bytes, 0); i < bytes.size(); i = skip_ascii(bytes, i)) {
    const int n = sequence_at(bytes, i, cp);
    if (n > 0) {
      i += static_cast<std::size_t>(n);
      continue;
    }
    // Flushes the valid bytes since the last error, then adds one replacement for the bad ones.
    // For example, "a\xFFb" becomes "a", then EF BF BD, then "b".
    out.append(bytes.substr(copied, i - copied));
    out += "\xEF\xBF\xBD";
    i += static_cast<std::size_t>(-n);
    copied = i;
  }
  out.append(bytes.substr(copied));
  return out;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    const int n = sequence_at(text, i, cp);
    out.push_back(n > 0 ? cp : U'\uFFFD');
    i += static_cast<std::size_t>(n > 0 ? n : -n);
  }
  return out;
}

std::string encode_utf8(char32_t cp) {
  std::string out;
  // For example, U+20AC takes the three-byte branch and gives E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  char32_t cp;
  while (begin < end) {
    const int n = sequence_at(text, begin, cp);
    if (n < 0 || !is_unicode_white_space(cp)) break;
    begin += static_cast<std::size_t>(n);
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const int n = sequence_at(text, start, cp);
    if (n < 0 || start + static_cast<std::size_t>(n) != end || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // There is always at least one piece. Empty text gives one empty piece, and "a++b" gives "a",
  // "", "b".
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace zolt::platform

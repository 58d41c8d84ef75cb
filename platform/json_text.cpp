#include "platform/json_text.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace zolt::platform {

namespace {

// Each ASCII character as it is written inside a JSON string: itself, a two-character escape
// (\" \\ \b \t \n \f \r) or \u00XX. Copied 8 bytes at a time whatever its length.
struct AsciiText {
  std::array<char, 8> text;
  std::uint8_t length;
};
constexpr std::array<AsciiText, 128> kAsciiText = [] {
  constexpr char kHex[] = "0123456789abcdef";
  constexpr std::array<std::pair<char, char>, 7> kShort = {
      {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'}, {'\r', 'r'}}};
  std::array<AsciiText, 128> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
    if (c >= 0x20 && c < 0x7F) table[c] = {{static_cast<char>(c)}, 1};
    for (const auto& [plain, letter] : kShort)
      if (c == plain) table[c] = {{'\\', letter}, 2};
  }
  return table;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// A flag in some byte when any byte of the word is below the limit (at most 0x80).
constexpr std::uint64_t any_below(std::uint64_t word, std::uint8_t limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}
constexpr std::uint64_t any_equal(std::uint64_t word, char c) {
  return any_below(word ^ (kOnes * static_cast<std::uint8_t>(c)), 1);
}

// Whether every byte of the word stands for itself in a JSON string.
constexpr bool is_clean(std::uint64_t word) {
  return (any_below(word, 0x20) | (word & kHighBits) | any_equal(word, '"') | any_equal(word, '\\') |
          any_equal(word, '\x7F')) == 0;
}

std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Sixteen bytes as one vector register.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// Any lane set where one of the 16 bytes at p does not stand for itself.
auto escaped_lanes(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return (v < 0x20) | (v >= 0x7F) | (v == '"') | (v == '\\');
}

// Whether all of the 64 bytes at p stand for themselves.
bool is_clean_block(const char* p) {
  const auto lanes = escaped_lanes(p) | escaped_lanes(p + 16) | escaped_lanes(p + 32) | escaped_lanes(p + 48);
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// Copies whole blocks, then words, from text[i] on to out for as long as they are clean; gives
// where the first word that is not, or the last few bytes, begin.
std::size_t copy_clean_words(std::string_view text, std::size_t i, char*& out) {
  const char* const from = text.data();
  for (; i + 64 <= text.size() && is_clean_block(from + i); i += 64, out += 64) std::memcpy(out, from + i, 64);
  for (; i + 8 <= text.size() && is_clean(word_at(from + i)); i += 8, out += 8) std::memcpy(out, from + i, 8);
  return i;
}

struct Char {
  char32_t cp;
  std::size_t length;  // bytes
};

// The character at text[i], whose first byte is not ASCII; an ill-formed sequence reads as one
// U+FFFD for its maximal ill-formed prefix, as UTF-8 repair reads it.
Char non_ascii_at(std::string_view text, std::size_t i) {
  char32_t cp;
  const int n = sequence_at(text, i, cp);
  if (n < 0) return {U'\uFFFD', static_cast<std::size_t>(-n)};
  return {cp, static_cast<std::size_t>(n)};
}

char* write_u_escape(char32_t unit, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(unit >> shift) & 0xF];
  return out;
}

// Writes the character at text[i] as one or two \u escapes (UTF-16); i moves past it.
char* write_non_ascii(std::string_view text, std::size_t& i, char* out) {
  const Char c = non_ascii_at(text, i);
  i += c.length;
  if (c.cp < 0x10000) return write_u_escape(c.cp, out);
  out = write_u_escape(0xD800 + ((c.cp - 0x10000) >> 10), out);
  return write_u_escape(0xDC00 + ((c.cp - 0x10000) & 0x3FF), out);
}

// The text being written: its bytes up to the cursor, then room that is not yet written.
class TextWriter {
 public:
  explicit TextWriter(std::size_t expected) { grow(expected); }

  // Room for n more bytes at the cursor.
  char* room(std::size_t n) {
    if (text_.size() - used_ < n) grow(n);
    return text_.data() + used_;
  }
  void advance(std::size_t n) { used_ += n; }
  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  std::string finish() && {
    text_.resize(used_);
    return std::move(text_);
  }

 private:
  void grow(std::size_t n) {
    const std::size_t size = std::max(text_.size() * 2, used_ + n);
    text_.resize(used_);
    text_.resize_and_overwrite(size, [](char*, std::size_t all) { return all; });
  }
  std::string text_;
  std::size_t used_ = 0;
};

// Clean words are copied whole; a word that is not goes a character at a time, ASCII ones without
// a branch. Escapes of the up to 8 bytes taken a character at a time need at most 64 bytes.
void write_escaped(std::string_view text, TextWriter& out) {
  constexpr std::size_t kSlowRoom = 64;
  out.put('"');
  for (std::size_t i = 0; i < text.size();) {
    char* const start = out.room(text.size() - i + kSlowRoom);
    char* at = start;
    i = copy_clean_words(text, i, at);
    for (const std::size_t stop = std::min(i + 8, text.size()); i < stop;) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0x80) {
        at = write_non_ascii(text, i, at);
        continue;
      }
      std::memcpy(at, kAsciiText[byte].text.data(), 8);
      at += kAsciiText[byte].length;
      ++i;
    }
    out.advance(static_cast<std::size_t>(at - start));
  }
  out.put('"');
}

// The text's size when nothing needs an escape: strings count their bytes, everything else a little.
std::size_t plain_size(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>().size() + 2;
    case Json::value_t::object: {
      std::size_t size = 2;
      for (const auto& [key, member] : value.items()) size += key.size() + 4 + plain_size(member);
      return size;
    }
    case Json::value_t::array: {
      std::size_t size = 2;
      for (const auto& element : value) size += 1 + plain_size(element);
      return size;
    }
    default:
      return 8;
  }
}

void write_text(const Json& value, TextWriter& out) {
  switch (value.type()) {
    case Json::value_t::string:
      return write_escaped(value.get_ref<const std::string&>(), out);
    case Json::value_t::object: {
      out.put('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!std::exchange(first, false)) out.put(',');
        write_escaped(key, out);
        out.put(':');
        write_text(member, out);
      }
      out.put('}');
      return;
    }
    case Json::value_t::array: {
      out.put('[');
      bool first = true;
      for (const auto& element : value) {
        if (!std::exchange(first, false)) out.put(',');
        write_text(element, out);
      }
      out.put(']');
      return;
    }
    default:
      out.put(value.dump());
  }
}

}  // namespace

std::string to_json_text(const Json& value) {
  // Room for the escapes a daemon's JSON answer usually needs, so a big one is written without
  // being copied to grow.
  const std::size_t plain = plain_size(value);
  TextWriter out(plain + plain / 4);
  write_text(value, out);
  return std::move(out).finish();
}

}  // namespace zolt::platform

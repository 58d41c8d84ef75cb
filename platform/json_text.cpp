#include "platform/json_text.hpp"

#include <array>
#include <cstring>

namespace zolt::platform {

namespace {

// What an ASCII character takes inside a JSON string: 1 (itself), 2 (\" \\ \b \t \n \f \r) or
// 6 (\u00XX); 0 marks the bytes of other characters.
constexpr std::array<std::uint8_t, 256> kAsciiWidth = [] {
  std::array<std::uint8_t, 256> width{};
  for (int c = 0x20; c < 0x7F; ++c) width[c] = 1;
  for (int c = 0; c < 0x20; ++c) width[c] = 6;
  width[0x7F] = 6;
  for (const unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) width[c] = 2;
  return width;
}();

struct Char {
  char32_t cp;
  std::size_t length;  // bytes
};

// The character at text[i], whose first byte is not ASCII; anything but a whole sequence reads as
// U+FFFD one byte long, so the sizing and the writing always agree.
Char non_ascii_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return {U'\uFFFD', 1};
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {U'\uFFFD', 1};
    cp = cp << 6 | (b & 0x3F);
  }
  return {cp, length};
}

std::size_t escaped_size(std::string_view text) {
  std::size_t size = 2;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t width = kAsciiWidth[static_cast<unsigned char>(text[i])];
    if (width != 0) {
      size += width;
      ++i;
      continue;
    }
    const Char c = non_ascii_at(text, i);
    size += c.cp >= 0x10000 ? 12 : 6;
    i += c.length;
  }
  return size;
}

char* write_u_escape(char32_t unit, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(unit >> shift) & 0xF];
  return out;
}

char* write_escaped(std::string_view text, char* out) {
  *out++ = '"';
  std::size_t run = 0;  // start of the bytes not yet written
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (kAsciiWidth[byte] == 1) {
      ++i;
      continue;
    }
    std::memcpy(out, text.data() + run, i - run);
    out += i - run;
    std::size_t length = 1;
    switch (byte) {
      case '"': out = std::copy_n("\\\"", 2, out); break;
      case '\\': out = std::copy_n("\\\\", 2, out); break;
      case '\b': out = std::copy_n("\\b", 2, out); break;
      case '\t': out = std::copy_n("\\t", 2, out); break;
      case '\n': out = std::copy_n("\\n", 2, out); break;
      case '\f': out = std::copy_n("\\f", 2, out); break;
      case '\r': out = std::copy_n("\\r", 2, out); break;
      default: {
        const Char c = byte < 0x80 ? Char{byte, 1} : non_ascii_at(text, i);
        length = c.length;
        if (c.cp >= 0x10000) {
          out = write_u_escape(0xD800 + ((c.cp - 0x10000) >> 10), out);
          out = write_u_escape(0xDC00 + ((c.cp - 0x10000) & 0x3FF), out);
        } else {
          out = write_u_escape(c.cp, out);
        }
      }
    }
    i += length;
    run = i;
  }
  std::memcpy(out, text.data() + run, text.size() - run);
  out += text.size() - run;
  *out++ = '"';
  return out;
}

std::size_t text_size(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return escaped_size(value.get_ref<const std::string&>());
    case Json::value_t::object: {
      std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
      for (const auto& [key, member] : value.items()) size += escaped_size(key) + 1 + text_size(member);
      return size;
    }
    case Json::value_t::array: {
      std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
      for (const auto& element : value) size += text_size(element);
      return size;
    }
    default:
      return value.dump().size();
  }
}

char* write_text(const Json& value, char* out) {
  switch (value.type()) {
    case Json::value_t::string:
      return write_escaped(value.get_ref<const std::string&>(), out);
    case Json::value_t::object: {
      *out++ = '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!std::exchange(first, false)) *out++ = ',';
        out = write_escaped(key, out);
        *out++ = ':';
        out = write_text(member, out);
      }
      *out++ = '}';
      return out;
    }
    case Json::value_t::array: {
      *out++ = '[';
      bool first = true;
      for (const auto& element : value) {
        if (!std::exchange(first, false)) *out++ = ',';
        out = write_text(element, out);
      }
      *out++ = ']';
      return out;
    }
    default: {
      const std::string scalar = value.dump();
      return std::copy(scalar.begin(), scalar.end(), out);
    }
  }
}

}  // namespace

std::string to_json_text(const Json& value) {
  std::string text;
  // Sized first, so a big answer is written in place and never copied to grow.
  const std::size_t size = text_size(value);
  text.resize_and_overwrite(size, [&](char* out, std::size_t) { return write_text(value, out) - out; });
  return text;
}

}  // namespace zolt::platform

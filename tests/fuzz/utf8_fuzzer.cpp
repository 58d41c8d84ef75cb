// UTF-8 repair: it agrees with a plain decoder on what is valid and with a reference repair written
// from the standard's table on every byte it gives, leaves valid text alone, always gives valid
// text, is idempotent, and its code points encode back to the text.
#include "fuzz_check.hpp"
#include "platform/utf8.hpp"
#include "support/utf8_reference.hpp"

using namespace zolt;

namespace {

// Decodes by value rather than by byte ranges: overlong forms, surrogates and values past
// U+10FFFF are refused after decoding.
bool is_valid_by_value(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::as_text(data, size);
  const bool valid = platform::is_valid_utf8(bytes);
  fuzz::check(valid == is_valid_by_value(bytes), "validity agrees with a plain decoder");

  const std::string repaired = platform::to_valid_utf8(bytes);
  fuzz::check(repaired == testing::reference_repair(bytes), "the repair agrees with the reference repair");
  fuzz::check(platform::is_valid_utf8(repaired), "the repair is valid UTF-8");
  fuzz::check(!valid || repaired == bytes, "valid text is left alone");
  fuzz::check(platform::to_valid_utf8(repaired) == repaired, "the repair is idempotent");
  fuzz::check(repaired.size() <= 3 * bytes.size(), "each byte becomes at most one U+FFFD");

  std::string encoded;
  for (const char32_t cp : platform::code_points(repaired)) encoded += platform::encode_utf8(cp);
  fuzz::check(encoded == repaired, "the code points encode back to the text");
  const auto trimmed = platform::trim_unicode_white_space(repaired);
  fuzz::check(platform::is_valid_utf8(trimmed), "trimming keeps whole characters");
  return 0;
}

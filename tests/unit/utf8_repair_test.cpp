#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <random>

namespace zolt::platform {
namespace {

// One U+FFFD per maximal ill-formed subpart, as code_points reads the bytes.
std::string repaired_by_code_points(std::string_view bytes) {
  std::string out;
  for (const char32_t cp : code_points(bytes)) out += encode_utf8(cp);
  return out;
}

TEST(Utf8Repair, AgreesWithTheCodePointReaderAcrossWordBoundaries) {
  const std::vector<std::string> pieces = {"a", "bcdefgh", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xFF",
                                           "\xC3", "\xE2\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xC0\xAF",
                                           std::string(40, 'x')};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (int k = std::uniform_int_distribution(0, 12)(rng); k > 0; --k)
      bytes += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    const auto want = repaired_by_code_points(bytes);
    EXPECT_EQ(to_valid_utf8(bytes), want);
    EXPECT_EQ(is_valid_utf8(bytes), want == bytes);
  }
}

}  // namespace
}  // namespace zolt::platform

/*
 * Checks to_json_text byte for byte against the JSON library's own compact, ASCII-only dump, which
 * serves as the oracle. The inputs are a fixed list of every JSON kind plus all 128 ASCII bytes,
 * then seeded random mixes of pieces that need escapes. Two further tests feed ill-formed UTF-8
 * and compare with the library's replace mode.
 */
#include "platform/json_text.hpp"

#include <gtest/gtest.h>

#include <random>

namespace zolt::platform {
namespace {

std::string oracle(const Json& value) { return value.dump(-1, ' ', true); }

TEST(JsonText, WritesWhatTheJsonLibraryWritesInItsAsciiForm) {
  std::string every_ascii_byte;
  for (int c = 0; c < 0x80; ++c) every_ascii_byte += static_cast<char>(c);
  const std::vector<Json> values = {
      nullptr, true, false, 0, -7, 18446744073709551615u, 0.5, 1e300, "", Json::object(), Json::array(),
      every_ascii_byte,
      "caf\u00e9 \u2014 \u4e2d\u6587 \U0001F600 \u2028\u2029 \uFFFD \U0010FFFF \u0080 \u07FF \u0800",
      Json{{"status", 200}, {"body", "{\"a\":\"b\\\\c\"}\r\n\t\x01"}},
      Json{{"k\u00e9y", Json::array({1, "two", Json::object({{"x", nullptr}}), Json::array()})}, {"", ""}},
  };
  for (const auto& value : values) EXPECT_EQ(to_json_text(value), oracle(value)) << oracle(value);
}

TEST(JsonText, AgreesOnRandomTextAcrossEveryEscape) {
  // The 300-byte run of x is longer than a 64-byte block. The NUL piece is built with
  // std::string(1, '\0') because a string literal would end at that byte.
  const std::vector<std::string> pieces = {"a", "\"", "\\", "\n", "\x1f", "\x7f", "\u00e9", "\u2014", "\U0001F600",
                                           std::string(1, '\0'), std::string(300, 'x')};
  // A fixed seed makes every run draw the same 500 strings, so any failure repeats.
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int k = std::uniform_int_distribution(0, 20)(rng); k > 0; --k)
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    const Json value = {{"status", 200}, {"body", text}};
    ASSERT_EQ(to_json_text(value), oracle(value));
  }
}

// Clean runs are found 64 and 8 bytes at a time: every character that needs an escape, and every
// ill-formed sequence, must be caught at any place in a block or word, across the boundary of two,
// and at the string's end. Ill-formed text is written as the JSON library's replace mode writes it.
TEST(JsonText, CatchesEveryEscapeAndIllFormedSequenceAtEveryPlaceInABlock) {
  const std::vector<std::string> inserts = {
      "\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\x7f", " ", "~", "\u00e9", "\u2014", "\U0001F600",
      "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xe2\x82", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf0\x9f\x98",
      "\xf4\x90\x80\x80", "\xf5", "\xff", "\xe2\x82" "a", "\xc3\"", "\xf0\x9f\\",
  };
  for (const auto& insert : inserts) {
    // Positions 0 to 130 slide the insert through the first 64-byte block, across its boundary
    // with the second, and past the boundary at 128.
    for (std::size_t at = 0; at <= 130; ++at) {
      // A tail of 0 leaves the insert at the very end, 1 puts one byte after it, and 9 puts more
      // than a whole 8-byte word after it.
      for (const std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
        const std::string text = std::string(at, 'a') + insert + std::string(tail, 'b');
        const Json value = {{"body", text}};
        ASSERT_EQ(to_json_text(value), value.dump(-1, ' ', true, Json::error_handler_t::replace))
            << testing::PrintToString(text);
      }
    }
  }
}

TEST(JsonText, AgreesOnRandomIllFormedText) {
  const std::vector<std::string> pieces = {"abcdefgh", "\"", "\x80", "\xe2\x80", "\xed\xb0\x80", "\xc3\xa9",
                                           "\xf0\x9f\x98\x80", "\xf4\x8f", "\xfe", "\x01", std::string(13, 'y')};
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int k = std::uniform_int_distribution(0, 24)(rng); k > 0; --k)
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    const Json value = text;
    ASSERT_EQ(to_json_text(value), value.dump(-1, ' ', true, Json::error_handler_t::replace))
        << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace zolt::platform

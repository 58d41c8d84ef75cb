/*
 * Compares to_valid_utf8 with reference_repair and requires is_valid_utf8 to be true exactly when
 * repair leaves a text unchanged. Three sources of input are used: the standard's worked examples,
 * every text of up to four bytes from a set of edge bytes, and random joins of pieces.
 */
#include "platform/utf8.hpp"
#include "support/utf8_reference.hpp"

#include <gtest/gtest.h>

#include <random>

namespace zolt::platform {
namespace {

using testing::reference_repair;

// The examples of U+FFFD substitution that the Unicode standard gives beside its table.
TEST(Utf8Repair, ReplacesEachMaximalSubpartAsTheStandardsExamplesDo) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41", r + r + r + r + r + r + r + r + "A"},
      {"\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41", r + r + r + r + r + r + r + r + "A"},
      {"\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", r + r + r + r + r + "A" + r + r + "B"},
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", r + r + r + r + "A"},
  };
  for (const auto& [bytes, repaired] : cases) {
    EXPECT_EQ(reference_repair(bytes), repaired);
    EXPECT_EQ(to_valid_utf8(bytes), repaired);
    // Every example needs at least one replacement, so none of them may count as valid.
    EXPECT_FALSE(is_valid_utf8(bytes));
  }
}

// Every text of up to four bytes drawn from the edges of the table's byte ranges.
TEST(Utf8Repair, AgreesWithTheReferenceOnEveryShortTextOfEdgeBytes) {
  // The leading NUL is built with an explicit length because a NUL inside a string literal would
  // end it; with the 24 bytes after it there are 25 edge bytes.
  const std::string edges = std::string("\x00", 1) +
                            "\x41\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xEC\xED\xEE\xEF\xF0\xF1\xF3\xF4\xF5\xFF";
  std::vector<std::string> texts = {""};
  // begin and end mark the texts of the previous length, each of which gets every edge byte
  // appended; this gives 1 + 25 + 625 + 15625 + 390625 = 406901 texts.
  for (std::size_t begin = 0, length = 1; length <= 4; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i)
      for (const char b : edges) texts.push_back(texts[i] + b);
    begin = end;
  }
  for (const auto& bytes : texts) {
    const auto want = reference_repair(bytes);
    // ASSERT stops at the first mismatch so that hundreds of thousands of texts cannot flood the
    // output.
    ASSERT_EQ(to_valid_utf8(bytes), want) << ::testing::PrintToString(bytes);
    ASSERT_EQ(is_valid_utf8(bytes), want == bytes) << ::testing::PrintToString(bytes);
  }
}

// Long texts too, so that the whole-word ASCII scan meets ill-formed bytes at every offset.
TEST(Utf8Repair, AgreesWithTheReferenceAcrossWordBoundaries) {
  const std::vector<std::string> pieces = {"a", "bcdefgh", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xFF",
                                           "\xC3", "\xE2\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xC0\xAF",
                                           std::string(40, 'x')};
  // The fixed seed makes every run build the same 2000 texts, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    // Between zero and twelve pieces are joined, so the empty text and single pieces also occur.
    for (int k = std::uniform_int_distribution(0, 12)(rng); k > 0; --k)
      bytes += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    const auto want = reference_repair(bytes);
    EXPECT_EQ(to_valid_utf8(bytes), want);
    EXPECT_EQ(is_valid_utf8(bytes), want == bytes);
  }
}

}  // namespace
}  // namespace zolt::platform

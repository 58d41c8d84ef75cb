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
  const std::vector<std::string> pieces = {"a", "\"", "\\", "\n", "\x1f", "\x7f", "\u00e9", "\u2014", "\U0001F600",
                                           std::string(1, '\0'), std::string(300, 'x')};
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int k = std::uniform_int_distribution(0, 20)(rng); k > 0; --k)
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    const Json value = {{"status", 200}, {"body", text}};
    ASSERT_EQ(to_json_text(value), oracle(value));
  }
}

}  // namespace
}  // namespace zolt::platform

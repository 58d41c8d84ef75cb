/*
 * Checks parse_url against a table of inputs with expected hrefs, where a null href means the
 * input must be refused, and then checks scheme lower-casing and refusal of text that is not
 * UTF-8.
 */
#include "platform/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace zolt::platform {
namespace {

// The table is Node's URL on the same inputs (tools/gen-url-cases.mjs).
TEST(ParseUrl, AgreesWithTheOracleTable) {
  std::ifstream in(std::string(TESTS_DIR) + "/unit/data/url_cases.json");
  const auto cases = nlohmann::json::parse(in);
  // Stops at once if the table is short, so a truncated data file cannot pass with few cases.
  ASSERT_GT(cases.size(), 100u);
  for (const auto& c : cases) {
    const auto input = c["input"].get<std::string>();
    const auto url = parse_url(input);
    if (c["href"].is_null()) {
      // Input and output are written as JSON strings so control and non-ASCII bytes show escaped.
      EXPECT_FALSE(url) << nlohmann::json(input).dump() << " gave " << (url ? url->href : "");
    } else {
      ASSERT_TRUE(url) << nlohmann::json(input).dump();
      EXPECT_EQ(url->href, c["href"].get<std::string>()) << nlohmann::json(input).dump();
    }
  }
}

TEST(ParseUrl, SchemeIsLowerCasedAndTextThatIsNotUtf8IsRefused) {
  EXPECT_EQ(parse_url("ZoLT://join/x")->scheme, "zolt");
  EXPECT_FALSE(parse_url("zolt://join/\xFF"));
}

}  // namespace
}  // namespace zolt::platform

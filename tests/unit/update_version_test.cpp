/*
 * Checks that parse_semver accepts and rejects the right texts and that precedence orders versions
 * as the cases list, and that parse_manifest picks the entry for one platform key and reports each
 * fault with a fixed message. The helper order parses both texts and reduces precedence to a sign
 * so that each case states only -1, 0 or 1. Manifest faults are matched by message prefix, so the
 * text after the expected words may vary.
 */
#include "platform/updater/manifest.hpp"
#include "platform/updater/semver.hpp"

#include <gtest/gtest.h>

namespace zolt::platform::updater {
namespace {

int order(std::string_view a, std::string_view b) {
  auto x = parse_semver(a), y = parse_semver(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  // precedence may return any negative or positive value; only its sign is used, so a result of -7
  // becomes -1.
  auto c = precedence(*x, *y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(SemVer, PrecedenceFollowsTheRules) {
  struct Case {
    const char *a, *b;
    int expected;
  };
  // Each row states how a compares with b; rows with expected 0 show that build metadata after '+'
  // has no part in ordering.
  const Case cases[] = {
      {"0.2.2", "0.2.1", 1},
      {"0.3.0", "0.2.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.10.0", "0.9.0", 1},  // numeric, not text
      {"0.2.1", "0.2.1", 0},
      {"0.2.0", "0.2.1", -1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-Alpha", "1.0.0-alpha", -1},  // ASCII order
      {"1.0.0-x-y", "1.0.0-x", 1},
      {"0.2.1+build.5", "0.2.1", 0},  // build metadata ignored
      {"0.2.1+a", "0.2.1+b", 0},
      {"0.2.2-rc.1", "0.2.1", 1},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
      {"1.0.0-99999999999999999999999", "1.0.0-100", 1},  // longer than 64 bits
  };
  // The message names both texts, so a failing row can be found without counting rows.
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(SemVer, InvalidVersionsAreErrors) {
  // Each text must fail to parse, including a value one past the largest 64-bit number and texts
  // with leading or trailing spaces.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+",
                           "1.2.3-01", "1.2.3-a..b", "1.2.3-a b", "1.2.3+a_b", "1.2.-3", " 1.2.3", "1.2.3 ",
                           "18446744073709551616.0.0", "a.b.c", "1.2.3-é"}) {
    auto parsed = parse_semver(text);
    ASSERT_FALSE(parsed) << "'" << text << "'";
    // find rather than equality, so the error may carry more than this phrase, such as the refused
    // text.
    EXPECT_NE(parsed.error().find("is not a semantic version"), std::string::npos) << parsed.error();
  }
  // Leading zeros are refused in core numbers and numeric pre-release identifiers but accepted in
  // build metadata, and a lone zero identifier is allowed.
  EXPECT_TRUE(parse_semver("1.2.3-0.a-b.0+001.x"));
}

// The key under "platforms" that parse_manifest is asked to read in every manifest test here.
constexpr std::string_view kPlatform = "linux-x86_64";

TEST(Manifest, ReadsTheEntryOfThisPlatform) {
  auto info = parse_manifest(R"({"version":"0.3.0","notes":"fixes","pub_date":"2026-12-01T00:00:00Z",
      "platforms":{"windows-x86_64":{"url":"https://h/w.msi","signature":"d2lu"},
                   "linux-x86_64":{"url":"https://h/zolt-tray","signature":"bGlu"}}})",
                             kPlatform);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->version, "0.3.0");
  EXPECT_EQ(info->url, "https://h/zolt-tray");
  EXPECT_EQ(info->signature, "bGlu");
  EXPECT_EQ(info->notes, "fixes");
  EXPECT_EQ(info->pub_date, "2026-12-01T00:00:00Z");

  // A manifest without notes or pub_date still parses; those fields come back empty rather than as
  // errors.
  auto bare = parse_manifest(R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", kPlatform);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

TEST(Manifest, FaultsAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The rows also show the order of checks: "version" is tested before the platform entry, and
  // "notes" before the entry is looked up, since those rows fail on the earlier field.
  const Case cases[] = {
      {"not json", "the manifest is not JSON"},
      {"[1]", "the manifest is not a JSON object"},
      {R"({"platforms":{}})", "the manifest has no \"version\""},
      {R"({"version":3,"platforms":{}})", "\"version\" of the manifest is not a string"},
      {R"({"version":"0.3.0","notes":1,"platforms":{}})", "\"notes\" of the manifest is not a string"},
      {R"({"version":"0.3.0","pub_date":[],"platforms":{}})", "\"pub_date\" of the manifest is not a string"},
      {R"({"version":"0.3.0"})", "the manifest has no \"platforms\" object"},
      {R"({"version":"0.3.0","platforms":[]})", "the manifest has no \"platforms\" object"},
      {R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the manifest has no entry for platform linux-x86_64"},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":"u"}})", "the entry for platform linux-x86_64 is not an object"},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"signature":"s"}}})", "platform linux-x86_64 has no \"url\""},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u"}}})", "platform linux-x86_64 has no \"signature\""},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"u","signature":null}}})",
       "\"signature\" of platform linux-x86_64 is not a string"},
  };
  for (const auto& c : cases) {
    auto info = parse_manifest(c.text, kPlatform);
    ASSERT_FALSE(info) << c.text;
    // rfind with position 0 only matches at the start, so this tests that the error begins with
    // the expected text.
    EXPECT_EQ(info.error().rfind(c.error, 0), 0u) << c.text << " -> " << info.error();
  }
}

}  // namespace
}  // namespace zolt::platform::updater

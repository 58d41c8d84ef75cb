/*
 * Parses version text in three cuts: build metadata after the first '+' is checked and dropped,
 * then pre-release identifiers after the first '-' of what remains are kept, then exactly three
 * numeric core fields are read. precedence orders two parsed versions by their core numbers and
 * then by their pre-release identifiers, so build metadata never affects the order.
 */
#include "platform/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace zolt::platform::updater {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// Always yields at least one part, and empty ones for leading, trailing or doubled dots: "1..2"
// gives "1", "", "2". Callers reject those because neither is_identifier nor is_digits accepts an
// empty string.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return fail(std::string(what) + " is not a number");
  // A lone "0" is accepted; "01" is not.
  if (s.size() > 1 && s[0] == '0') return fail(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  // from_chars reports a value beyond 64 bits, such as 18446744073709551616, as an error rather
  // than wrapping.
  if (std::from_chars(s.data(), s.data() + s.size(), value).ec != std::errc{})
    return fail(std::string(what) + " is too large");
  return value;
}

// Numeric identifiers carry no leading zeros, so the longer one is the larger.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_num = is_digits(a), b_num = is_digits(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below any alphanumeric one; two alphanumeric ones compare bytewise
  // in ASCII order.
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  auto invalid = [&](const std::string& why) { return fail("'" + std::string(text) + "' is not a semantic version: " + why); };
  std::string_view rest = text;
  // Metadata is cut first, so a '-' inside it, as in 1.0.0+build-5, is not read as the start of a
  // pre-release.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : split_dots(rest.substr(plus + 1)))
      if (!is_identifier(part)) return invalid("bad build metadata");
    rest = rest.substr(0, plus);
  }
  SemVer version;
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : split_dots(rest.substr(dash + 1))) {
      if (!is_identifier(part)) return invalid("bad pre-release identifier");
      // Rejected here because compare_identifiers orders numbers by their length.
      if (is_digits(part) && part.size() > 1 && part[0] == '0') return invalid("pre-release number has a leading zero");
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) return invalid("expected major.minor.patch");
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major version", "minor version", "patch version"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = parse_number(core[i], names[i]);
    if (!n) return invalid(n.error());
    *fields[i] = *n;
  }
  return version;
}

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A pre-release ranks below its release.
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // All shared identifiers are equal, so the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace zolt::platform::updater

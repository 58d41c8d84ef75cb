#pragma once
// Semantic Versioning 2.0.0: parsing and precedence (build metadata parsed, then ignored).
#include "platform/platform.hpp"

#include <compare>

namespace zolt::platform::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;
};

Result<SemVer> parse_semver(std::string_view text);
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

}  // namespace zolt::platform::updater

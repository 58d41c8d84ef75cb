// Version order: total (reflexive, antisymmetric, transitive), blind to build metadata, and a
// parsed version written back parses to the same version.
#include "fuzz_check.hpp"
#include "platform/updater/semver.hpp"

using namespace zolt;
using namespace zolt::platform::updater;

namespace {

// Writes major.minor.patch, then the prerelease identifiers after a hyphen, joined by dots. Build
// metadata is left out. For example, 1, 2, 3 with {"rc", "1"} gives "1.2.3-rc.1".
std::string text_of(const SemVer& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.prerelease.size(); ++i) out += (i ? "." : "-") + v.prerelease[i];
  return out;
}

// 0 <=> o swaps less and greater and keeps equal, which is the expected result of comparing the
// pair the other way round.
std::strong_ordering reversed(std::strong_ordering o) { return 0 <=> o; }

}  // namespace

// Up to three versions, one a line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<SemVer> versions;
  for (const auto line : fuzz::lines_of(fuzz::as_text(data, size))) {
    // Three versions keep the transitivity loop at 27 triples.
    if (versions.size() == 3) break;
    auto parsed = parse_semver(line);
    // Lines that do not parse are skipped and do not count toward the three.
    if (!parsed) continue;
    const auto again = parse_semver(text_of(*parsed));
    fuzz::check(again.has_value(), "a version written back parses");
    fuzz::check(again->prerelease == parsed->prerelease && precedence(*again, *parsed) == 0,
                "a version written back is the same version");
    // Appending build metadata to a valid version must still parse, and the result must rank equal
    // to the version.
    const auto with_build = parse_semver(text_of(*parsed) + "+build.7");
    fuzz::check(with_build && precedence(*with_build, *parsed) == 0, "build metadata does not rank");
    versions.push_back(std::move(*parsed));
  }
  for (const auto& a : versions) {
    fuzz::check(precedence(a, a) == 0, "a version ranks equal to itself");
    for (const auto& b : versions) {
      fuzz::check(precedence(a, b) == reversed(precedence(b, a)), "order is antisymmetric");
      for (const auto& c : versions)
        if (precedence(a, b) <= 0 && precedence(b, c) <= 0)
          fuzz::check(precedence(a, c) <= 0, "order is transitive");
    }
  }
  return 0;
}

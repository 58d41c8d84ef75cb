// The release manifest: what it gives for a platform is exactly that entry's strings and the
// manifest's own, and its version is then judged by the version parser without fault.
#include "fuzz_check.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/semver.hpp"

using namespace zolt;
using namespace zolt::platform::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto info = parse_manifest(text, kThisPlatform);
  if (!info) {
    fuzz::check(!info.error().empty(), "a refusal says why");
    return 0;
  }
  const Json manifest = Json::parse(text);
  const Json& entry = manifest.at("platforms").at(std::string(kThisPlatform));
  fuzz::check(info->version == manifest.at("version"), "the version is the manifest's");
  fuzz::check(info->url == entry.at("url") && info->signature == entry.at("signature"),
              "the address and signature are the platform entry's");
  for (const auto& [key, field] : {std::pair{"notes", &info->notes}, std::pair{"pub_date", &info->pub_date}}) {
    const auto it = manifest.find(key);
    fuzz::check(field->has_value() == (it != manifest.end() && it->is_string()), "an optional text is kept when given");
    if (*field) fuzz::check(**field == *it, "an optional text is the manifest's");
  }
  (void)parse_semver(info->version);
  return 0;
}

// The updater's settings alone in this unit: a test build compiles only this again with its own
// ZOLT_UPDATER_* definitions and links it with everything else unchanged.
#include "config/app_config.hpp"

namespace zolt::config {

namespace {

constexpr std::string_view kReleaseManifest = "https://releases.zoltmarigold.dev/releases/latest/latest.json";
// minisign public key 1C201361FA88A550; its secret half never enters the repository.
constexpr std::string_view kReleasePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUMyMDEzNjFGQTg4QTU1MApSV1JRcFlqNllSTWdIRHF1K2tRVFVGbTkrQzJVQTQweGczaEk4czFvMWp3dDFBeUhpaWlTaWlhMAo=";

// Test builds may point the updater elsewhere; the default is the release host and key.
std::string_view or_default(std::string_view override_value, std::string_view fallback) {
  return override_value.empty() ? fallback : override_value;
}

}  // namespace

platform::UpdaterSettings updater_settings() {
  return {{std::string(or_default(ZOLT_UPDATER_ENDPOINT, kReleaseManifest))},
          std::string(or_default(ZOLT_UPDATER_PUBKEY, kReleasePublicKey)),
          std::string(kWindowsInstallMode),
          ZOLT_UPDATER_CA_FILE};
}

}  // namespace zolt::config

#pragma once
// The release manifest at the update endpoint, one JSON object:
//   {
//     "version": "0.3.0",                       semantic version of the release
//     "notes": "…", "pub_date": "2026-…",       optional strings
//     "platforms": {
//       "linux-x86_64":   {"url": "https://…", "signature": "<base64 of the whole .minisig text>"},
//       "windows-x86_64": {"url": "https://…", "signature": "…"}
//     }
//   }
// Only the entry of the running platform is read; other entries may be absent.
#include "platform/platform.hpp"

namespace zolt::platform::updater {

#if defined(_WIN32)
inline constexpr std::string_view kThisPlatform = "windows-x86_64";
#else
inline constexpr std::string_view kThisPlatform = "linux-x86_64";
#endif

Result<UpdateInfo> parse_manifest(std::string_view text, std::string_view platform_key);

// The manifest is not signed, so the signed trusted comment of a release says which release the
// package is: among its space-separated tokens "version:{version}" and "platform:{platform key}",
// e.g. "zolt-tray version:0.3.0 platform:linux-x86_64". Another release's package, replayed under
// this version or for this platform, fails here.
Status check_release_comment(std::string_view trusted_comment, std::string_view version,
                             std::string_view platform_key);

}  // namespace zolt::platform::updater

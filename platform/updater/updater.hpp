#pragma once
// The self-update facility: the release manifest and the package over HTTPS, the package's
// minisign signature checked against the configured key, and the program file replaced in place
// (the install step then returns, so the caller restarts into the new version).
#include "platform/platform.hpp"

namespace zolt::platform::updater {

// current_version: the running program's version, which a release must exceed.
// executable: the program file to replace; by default the running program (/proc/self/exe).
Result<std::unique_ptr<Updater>> make_updater(const UpdaterSettings& settings, std::string_view current_version,
                                              std::optional<std::string> executable = std::nullopt);

}  // namespace zolt::platform::updater

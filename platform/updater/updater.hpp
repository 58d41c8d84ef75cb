#pragma once
// The self-update facility: the release manifest and the package over HTTPS, the package's
// minisign signature checked against the configured key, and the program file replaced in place
// (the install step then returns, so the caller restarts into the new version).
#include "platform/platform.hpp"

#include <chrono>

namespace zolt::platform::updater {

// Whole-transfer limits: a server that keeps a transfer alive with a trickle must not hold the
// check, or every later one, for good.
struct Deadlines {
  std::chrono::seconds manifest = std::chrono::minutes(2);
  std::chrono::seconds package = std::chrono::minutes(30);
};

// current_version: the running program's version, which a release must exceed.
// executable: the program file to replace, as taken once at start: once another tool has
// replaced the file, /proc/self/exe names the old one "… (deleted)".
Result<std::unique_ptr<Updater>> make_updater(const UpdaterSettings& settings, std::string_view current_version,
                                              std::string executable, Deadlines deadlines = {});

}  // namespace zolt::platform::updater

#pragma once
// Puts new contents at a path in one step: a temporary file beside it, then a rename over it.
#include "platform/platform.hpp"

namespace zolt::platform::updater {

// The new file is executable. On failure the path is unchanged and no temporary file is left.
Status replace_executable(const std::string& path, std::span<const std::uint8_t> contents);

}  // namespace zolt::platform::updater

#pragma once
// The data folder shared with the daemon and the daemon's config.json, read only.
#include "platform/platform.hpp"

namespace zolt::shell {

inline constexpr std::string_view kDefaultShortcut = "CmdOrCtrl+Shift+N";
// Far beyond any real config.json: a bigger or deeper file is refused, not read or parsed on the
// main thread.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxConfigFileDepth = 64;

std::string data_dir();
std::string config_file_path();
// The tray_shortcut setting, or the default when it is missing or unusable.
std::string read_tray_shortcut();

}  // namespace zolt::shell

#pragma once
// The data folder shared with the daemon and the daemon's config.json, read only.
#include "platform/platform.hpp"

namespace zolt::shell {

inline constexpr std::string_view kDefaultShortcut = "CmdOrCtrl+Shift+N";

std::string data_dir();
std::string config_file_path();
// The tray_shortcut setting, or the default when it is missing or unusable.
std::string read_tray_shortcut();

}  // namespace zolt::shell

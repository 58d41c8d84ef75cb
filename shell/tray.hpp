#pragma once
// The tray icon zolt-tray: its creation at set-up and its menu's clicks.
#include "platform/platform.hpp"

namespace zolt::shell {

// The set-up hook's tray step; its error stops the program.
Status create_tray(platform::App& app);

void on_tray_menu(platform::App& app, const std::string& item_id);

}  // namespace zolt::shell

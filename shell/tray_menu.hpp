#pragma once
// The tray menu: the day's summary rows, the panel shortcuts and quit.
#include "platform/platform.hpp"

namespace zolt::shell {

inline constexpr std::string_view kTrayId = "zolt-tray";

Result<platform::Menu> build_tray_menu(platform::App& app, const std::optional<std::string>& summary,
                                       const std::optional<std::string>& next_report);
platform::TrayIcon* find_app_tray(platform::App& app);

}  // namespace zolt::shell

#pragma once
// The fixed application configuration: built once before the application, never changed.
#include "platform/platform.hpp"

namespace zolt::config {

inline constexpr std::string_view kProductName = "Zolt";
inline constexpr std::string_view kVersion = "0.2.1";
inline constexpr std::string_view kIdentifier = "dev.brisk42.zoltmarigold.tray";
inline constexpr std::string_view kDescription = "zoltmarigold tray — thin viewer over the local zolt daemon";
inline constexpr std::string_view kCodeName = "zolt-tray";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:6684; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data:";
inline constexpr std::string_view kDeepLinkScheme = "zolt";
inline constexpr std::string_view kWindowsInstallMode = "passive";
// Where users report a key name the shortcut parser does not know.
inline constexpr std::string_view kIssueTracker = "https://zoltmarigold.dev/issues";

platform::WindowConfig main_window();
// 256 x 256 RGBA, rows top to bottom.
platform::Image window_icon();
platform::UpdaterSettings updater_settings();

// The shell's built-in operations the pages may invoke, keyed "plugin:{group}|{operation}".
std::span<const std::string_view> capability_table();
bool capability_allows(std::string_view key, std::string_view window_label, bool local_page);

// The whole configuration, carrying the page store.
platform::Config app_config(const platform::PageStore& pages);

}  // namespace zolt::config

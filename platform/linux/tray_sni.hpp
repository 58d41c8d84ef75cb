#pragma once
// The tray icon as a StatusNotifierItem on the session bus, its menu exported with dbusmenu.
#include "platform/platform.hpp"

namespace zolt::platform::gtk {

Result<std::unique_ptr<TrayIcon>> create_sni_tray(App& app, TrayIconSpec spec);

}  // namespace zolt::platform::gtk

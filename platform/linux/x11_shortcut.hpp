#pragma once
// The global shortcut as a passive key grab on the X root window.
#include "platform/platform.hpp"

namespace zolt::platform::gtk {

Result<std::unique_ptr<ShortcutFacility>> create_x11_shortcuts(App& app, ShortcutHandler handler);

}  // namespace zolt::platform::gtk

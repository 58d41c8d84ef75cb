#pragma once
// The one global shortcut that shows and hides the panel.
#include "platform/platform.hpp"

namespace zolt::shell {

// The set-up hook's shortcut step: each failure costs one line on standard error, nothing more.
void register_tray_shortcut(platform::App& app);

void on_shortcut(platform::App& app, const platform::Accelerator& shortcut, platform::ShortcutState state);

}  // namespace zolt::shell

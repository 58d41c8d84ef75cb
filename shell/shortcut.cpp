/*
 * Reads and parses tray_shortcut, registers it with the global shortcut facility, and toggles the
 * panel on each press.
 */
#include "shell/shortcut.hpp"

#include "shell/accelerator.hpp"
#include "shell/config_file.hpp"
#include "shell/panel_window.hpp"

namespace zolt::shell {

void register_tray_shortcut(platform::App& app) {
  const std::string text = read_tray_shortcut();
  auto accelerator = parse_accelerator(text);
  // An unusable text is logged, and no shortcut is registered.
  if (!accelerator) {
    platform::write_stderr("zolt tray: cannot parse tray_shortcut \"" + text + "\": " + accelerator.error() + "\n");
    return;
  }
  auto facility = app.add_shortcut_facility(on_shortcut);
  if (!facility) {
    platform::write_stderr("zolt tray: global shortcut plugin unavailable: " + facility.error() + "\n");
    return;
  }
  if (auto registered = (*facility)->register_shortcut(*accelerator); !registered)
    platform::write_stderr("zolt tray: could not register \"" + text + "\" (already taken?): " +
                           registered.error() + "\n");
}

void on_shortcut(platform::App& app, const platform::Accelerator&, platform::ShortcutState state) {
  // Only presses act, so one keystroke toggles once.
  if (state == platform::ShortcutState::Released) return;
  auto* window = app.get_window(kMainWindow);
  if (!window) return;
  const bool visible = window->is_visible().value_or(false);
  // A visible but unfocused panel is shown and focused rather than hidden. When visibility or
  // focus cannot be read, it counts as false.
  const bool focused = visible && window->is_focused().value_or(false);
  if (focused)
    hide_panel(app);
  else
    show_panel(app);
}

}  // namespace zolt::shell

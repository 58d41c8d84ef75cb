/*
 * Builds the tray icon at set-up and turns its menu clicks into panel actions. create_tray first
 * makes the menu with no summary and no next report, then decodes the bundled PNG, then registers
 * on_tray_menu as the click handler. It returns the first failure among these steps.
 */
#include "shell/tray.hpp"

#include "config/tray_icon_png.hpp"
#include "shell/panel_window.hpp"
#include "shell/tray_menu.hpp"

namespace zolt::shell {

Status create_tray(platform::App& app) {
  auto menu = build_tray_menu(app, std::nullopt, std::nullopt);
  if (!menu) return fail(menu.error());
  auto icon = app.image_from_png(config::tray_icon_png());
  if (!icon) return fail(icon.error());
  return app.build_tray_icon(platform::TrayIconSpec{
      .id = std::string(kTrayId),
      .icon = std::move(*icon),
      .tooltip = "zoltmarigold",
      .menu = std::move(*menu),
      .on_menu = on_tray_menu,
  });
}

// Menu ids not listed here, such as the disabled summary rows, fall through and do nothing.
void on_tray_menu(platform::App& app, const std::string& item_id) {
  if (item_id == "open") {
    show_panel(app);
  } else if (item_id == "today") {
    show_panel(app, "today");
  } else if (item_id == "friends") {
    show_panel(app, "friends");
  } else if (item_id == "send") {
    // The panel is shown on the today view before zolt:send-now is emitted. The result of the emit
    // is discarded.
    show_panel(app, "today");
    (void)app.emit_event("zolt:send-now", nullptr);
  } else if (item_id == "quit") {
    app.exit_app(0);
  }
}

}  // namespace zolt::shell

/*
 * Shows the panel unless the start is hidden, then sets up the tray, shortcut, join links and
 * update loop, in that order.
 */
#include "shell/setup.hpp"

#include "shell/join_links.hpp"
#include "shell/panel_window.hpp"
#include "shell/shortcut.hpp"
#include "shell/tray.hpp"
#include "shell/update_task.hpp"

#include <algorithm>

namespace zolt::shell {

bool is_hidden_start(const std::vector<std::string>& args) {
  if (std::ranges::find(args, "--hidden") != args.end()) return true;
  // Any value counts. mark_start_hidden sets it before a restart.
  return platform::read_env("ZOLT_TRAY_HIDDEN").has_value();
}

Status setup_app(platform::App& app) {
  if (!is_hidden_start(app.args())) show_panel(app);
  // A tray failure ends set-up with its error, and the steps after it are not run.
  if (auto tray = create_tray(app); !tray) return tray;
  register_tray_shortcut(app);
  listen_for_join_links(app);
  app.spawn_async_task([&app] { update_loop(app); });
  return {};
}

}  // namespace zolt::shell

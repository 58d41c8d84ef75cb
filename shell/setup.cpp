#include "shell/setup.hpp"

#include "shell/panel_window.hpp"
#include "shell/update_task.hpp"

#include <algorithm>

namespace zolt::shell {

bool is_hidden_start(const std::vector<std::string>& args) {
  if (std::ranges::find(args, "--hidden") != args.end()) return true;
  return platform::read_env("ZOLT_TRAY_HIDDEN").has_value();
}

Status setup_app(platform::App& app) {
  if (!is_hidden_start(app.args())) show_panel(app);
  app.spawn_async_task([&app] { update_loop(app); });
  return {};
}

}  // namespace zolt::shell

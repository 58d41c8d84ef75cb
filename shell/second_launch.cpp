/*
 * A later launch forwards its arguments to the deep-link facility, if there is one, and then shows
 * the panel.
 */
#include "shell/second_launch.hpp"

#include "shell/panel_window.hpp"

namespace zolt::shell {

void on_second_instance(platform::App& app, std::vector<std::string> args, std::string) {
  if (auto* deep_links = app.deep_links()) deep_links->forward(app, args);
  show_panel(app);
}

}  // namespace zolt::shell

#include "shell/second_launch.hpp"

#include "shell/panel_window.hpp"

namespace zolt::shell {

void on_second_instance(platform::App& app, std::vector<std::string>, std::string) { show_panel(app); }

}  // namespace zolt::shell

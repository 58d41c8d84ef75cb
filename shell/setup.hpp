#pragma once
// The set-up hook, run once when the event loop is ready and the hidden window exists.
#include "platform/platform.hpp"

namespace zolt::shell {

// "--hidden" among the arguments, or ZOLT_TRAY_HIDDEN present with a valid value.
bool is_hidden_start(const std::vector<std::string>& args);

Status setup_app(platform::App& app);

}  // namespace zolt::shell

#pragma once
// A later launch of the program, handed over by the single-instance facility.
#include "platform/platform.hpp"

namespace zolt::shell {

void on_second_instance(platform::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace zolt::shell

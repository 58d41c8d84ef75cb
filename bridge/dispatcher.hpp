#pragma once
// The page commands, chosen by name.
#include "platform/platform.hpp"

namespace zolt::bridge {

bool handle_invoke(platform::App& app, platform::Invocation& invocation);

}  // namespace zolt::bridge

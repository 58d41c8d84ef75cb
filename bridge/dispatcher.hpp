#pragma once
// The page commands, chosen by name.
#include "platform/platform.hpp"

namespace zolt::bridge {

// True when the name is one of the eight commands; the invocation is then answered, now or
// by the task it started.
bool handle_invoke(platform::App& app, platform::Invocation& invocation);

}  // namespace zolt::bridge

#pragma once
// The self-update task: a check at once and 21,600 seconds after each cycle ends, the install
// of a newer release, and the restart into it while the panel is hidden.
#include "platform/platform.hpp"

#include <chrono>

namespace zolt::shell {

inline constexpr std::chrono::seconds kUpdateInterval{21600};

using SleepFor = std::function<void(std::chrono::seconds)>;

// The steady clock's wait: the interval is counted on a monotonic timer.
void sleep_monotonic(std::chrono::seconds duration);

// Runs on a worker of the async run time; returns only once an installed update waits for
// the panel to be hidden.
void update_loop(platform::App& app, const SleepFor& sleep = sleep_monotonic);

}  // namespace zolt::shell

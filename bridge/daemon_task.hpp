#pragma once
// The page command start_daemon: asks the user's service manager to start the daemon's unit.
#include "platform/platform.hpp"

namespace zolt::bridge {

inline constexpr std::string_view kNotInstalled =
    "not-installed: zolt's always-on layer has not been set up on this Windows PC";

// Answers once the task on the blocking pool has ended; the page's arguments are ignored.
void start_daemon(platform::App& app, platform::Invocation invocation);

// Blocking: waits for both child processes.
Status run_daemon_task();

}  // namespace zolt::bridge

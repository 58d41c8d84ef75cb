/*
 * Starts the daemon's user service unit through the service manager on the blocking pool, then
 * settles the page's promise. run_daemon_task first asks the manager to print the unit. If that
 * query cannot run or exits nonzero, it returns kNotInstalled; otherwise it runs the start command
 * and fails on a spawn error or a nonzero exit.
 */
#include "bridge/daemon_task.hpp"

namespace zolt::bridge {

namespace {

constexpr const char* kServiceManager = "systemctl";
constexpr const char* kDaemonUnit = "zoltmarigold-daemon.service";

}  // namespace

void start_daemon(platform::App& app, platform::Invocation invocation) {
  auto responder = std::make_shared<platform::Responder>(std::move(invocation.responder));
  platform::spawn_blocking<void>(app, run_daemon_task, [responder](Status outcome) {
    if (!outcome) return responder->reject(std::move(outcome.error()));
    // Success resolves with null, so the page learns only that the start command exited 0.
    responder->resolve(nullptr);
  });
}

Status run_daemon_task() {
  auto query = platform::run_process_capture(kServiceManager, {"--user", "cat", kDaemonUnit});
  if (!query || *query != 0) return fail(std::string(kNotInstalled));
  auto run = platform::run_process_inherit(kServiceManager, {"--user", "start", kDaemonUnit});
  if (!run) return fail("Task Scheduler failed: " + run.error());
  if (*run != 0) return fail("Task Scheduler could not start the zolt daemon");
  return {};
}

}  // namespace zolt::bridge

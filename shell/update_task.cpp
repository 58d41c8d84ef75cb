#include "shell/update_task.hpp"

#include "shell/panel_window.hpp"
#include "shell/state.hpp"

#include <thread>

namespace zolt::shell {

namespace {

// A missing window or a failed query counts as hidden.
bool panel_is_visible(platform::App& app) {
  return platform::call_on_main(app, [&app] {
    auto* window = app.get_window(kMainWindow);
    if (!window) return false;
    auto visible = window->is_visible();
    return visible && *visible;
  });
}

// Restarts at once when the panel is hidden; otherwise leaves the flag for the next hiding.
void restart_when_hidden(platform::App& app, const std::string& version) {
  auto* ready = app.state().get<zolt_tray::UpdateReady>();
  if (ready) ready->value.store(true);
  if (!panel_is_visible(app)) {
    // false: a hiding of the panel took the flag in between and restarts itself.
    if (!ready || ready->value.exchange(false)) restart_hidden(app);
  }
  (void)app.emit_event("zolt:update-ready", version);
}

// One cycle; true when an update is installed and the task ends.
bool run_update_cycle(platform::App& app) {
  auto updater = app.build_updater();
  if (!updater) {
    platform::write_stderr("zolt updater: configuration failed: " + updater.error() + "\n");
    return false;
  }
  auto update = (*updater)->check_for_update();
  if (!update) {
    platform::write_stderr("zolt updater: check failed: " + update.error() + "\n");
    return false;
  }
  if (!*update) return false;
  const std::string version = (*update)->version;
  platform::write_stderr("zolt updater: installing " + version + "\n");
  if (auto installed = (*updater)->install_update(**update); !installed) {
    platform::write_stderr("zolt updater: install failed: " + installed.error() + "\n");
    return false;
  }
  restart_when_hidden(app, version);
  return true;
}

}  // namespace

void sleep_monotonic(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

void update_loop(platform::App& app, const SleepFor& sleep) {
  while (!run_update_cycle(app)) sleep(kUpdateInterval);
}

}  // namespace zolt::shell

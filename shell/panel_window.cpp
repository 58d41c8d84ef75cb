/*
 * Shows and hides the "main" window and sends the zolt:shown, zolt:hidden and zolt:panel events. A
 * close request becomes a hide. Hiding is also when an update marked ready is applied: the process
 * restarts with ZOLT_TRAY_HIDDEN set, so the new process starts hidden.
 */
#include "shell/panel_window.hpp"

#include "shell/state.hpp"

#include <cstdlib>

namespace zolt::shell {

void show_panel(platform::App& app, std::optional<std::string> panel) {
  // The events still go out when the window is missing.
  if (auto* window = app.get_window(kMainWindow)) {
    (void)window->show();
    (void)window->focus();
  }
  (void)app.emit_event("zolt:shown", nullptr);
  if (panel) (void)app.emit_event("zolt:panel", *panel);
}

void hide_panel(platform::App& app) {
  if (auto* window = app.get_window(kMainWindow)) (void)window->hide();
  (void)app.emit_event("zolt:hidden", nullptr);
  auto* ready = app.state().get<zolt_tray::UpdateReady>();
  if (!ready) return;
  // exchange clears the flag, so a later hide does not restart again.
  if (!ready->value.exchange(false)) return;
  platform::write_stderr("zolt updater: window hidden — restarting into the downloaded update\n");
  restart_hidden(app);
}

void on_window_event(platform::App& app, platform::Window&, platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEvent::Kind::CloseRequested) return;
  event.prevent_close();
  hide_panel(app);
}

void restart_hidden(platform::App& app) {
  mark_start_hidden();
  app.restart_process();
  std::abort();  // the shell never comes back from a restart
}

void mark_start_hidden() {
  if (!platform::set_env("ZOLT_TRAY_HIDDEN", "1")) {
    platform::write_stderr("failed to set environment variable ZOLT_TRAY_HIDDEN\n");
    std::abort();
  }
}

}  // namespace zolt::shell

/*
 * Builds the application on the platform builder and runs it. The builder gets single instance,
 * deep links, the updater, two shared state objects, and the invoke, set-up and window-event
 * handlers.
 */
#include "shell/app_main.hpp"

#include "bridge/dispatcher.hpp"
#include "config/app_config.hpp"
#include "config/embedded_pages.hpp"
#include "shell/panel_window.hpp"
#include "shell/second_launch.hpp"
#include "shell/setup.hpp"
#include "shell/state.hpp"

namespace zolt::shell {

int app_main(int argc, char** argv) { return app_main(argc, argv, config::EmbeddedPages::built_in()); }

int app_main(int argc, char** argv, const platform::PageStore& pages) {
  auto builder = platform::make_app_builder(argc, argv);
  builder->single_instance(on_second_instance).deep_link().updater();
  // Each type is registered once, so the registry never refuses these.
  (void)builder->state().manage(zolt_tray::kPendingJoinType, std::make_shared<zolt_tray::PendingJoin>());
  (void)builder->state().manage(zolt_tray::kUpdateReadyType, std::make_shared<zolt_tray::UpdateReady>());
  builder->invoke_handler(bridge::handle_invoke).setup(setup_app).on_window_event(on_window_event);

  // The configuration is made from the given page store, so test pages go through the same wiring.
  const platform::Config config = config::app_config(pages);
  auto exit_code = builder->build_and_run(config);
  if (!exit_code) {
    platform::write_stderr("error while running zolt tray: " + exit_code.error() + "\n");
    // A failure to build or run is reported on standard error, and the process exits with 101.
    return 101;
  }
  // Otherwise this is the event loop's own exit code.
  return *exit_code;
}

}  // namespace zolt::shell

// The real shell's self-update facility, driven from outside. Once started it writes
// "zolt probe: waiting" to standard error and waits until the file ZOLT_PROBE_GO exists; then it
// builds the updater, installs the release that ZOLT_PROBE_ENDPOINT offers (key ZOLT_PROBE_PUBKEY,
// CA file ZOLT_PROBE_CA), writes "zolt probe: installed" or the error, and quits.
#include "config/app_config.hpp"
#include "config/embedded_pages.hpp"
#include "support/compress.hpp"

#include <chrono>
#include <thread>

namespace {

using zolt::platform::read_env;
using zolt::platform::write_stderr;

std::string install_offered_update(zolt::platform::App& app) {
  auto updater = app.build_updater();
  if (!updater) return "configuration failed: " + updater.error();
  auto update = (*updater)->check_for_update();
  if (!update) return "check failed: " + update.error();
  if (!*update) return "no update";
  auto installed = (*updater)->install_update(**update);
  return installed ? "installed" : "install failed: " + installed.error();
}

}  // namespace

int main(int argc, char** argv) {
  const auto index = zolt::testing::brotli_compress("<!doctype html><title>zoltmarigold</title>");
  const zolt::config::EmbeddedPages pages({{"/index.html", index}}, {});
  zolt::platform::Config config = zolt::config::app_config(pages);
  config.updater = {{read_env("ZOLT_PROBE_ENDPOINT").value_or("")},
                    read_env("ZOLT_PROBE_PUBKEY").value_or(""),
                    "passive",
                    read_env("ZOLT_PROBE_CA").value_or("")};
  const std::string go = read_env("ZOLT_PROBE_GO").value_or("");

  auto builder = zolt::platform::make_app_builder(argc, argv);
  builder->setup([go](zolt::platform::App& app) -> zolt::Status {
    app.spawn_async_task([&app, go] {
      write_stderr("zolt probe: waiting\n");
      while (!zolt::platform::path_exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      write_stderr("zolt probe: " + install_offered_update(app) + "\n");
      app.exit_app(0);
    });
    return {};
  });
  auto code = builder->build_and_run(config);
  if (!code) {
    write_stderr(code.error() + "\n");
    return 101;
  }
  return *code;
}

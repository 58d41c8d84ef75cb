// Loads probe pages through the real panel window (page store, policy, script object) and prints
// every page command it receives, one JSON line each, then exits.
#include "config/app_config.hpp"
#include "config/embedded_pages.hpp"
#include "platform/linux/web_view.hpp"
#include "support/compress.hpp"
#include "support/fake_app.hpp"


#include <cstdio>
#include <iostream>

namespace {

// An inline script that calls invoke before app.js loads. The page policy decides whether its
// 'inline_ran' command is ever printed.
constexpr std::string_view kIndex = R"(<!doctype html><meta charset="utf-8"><title>probe</title>
<script>window.zoltShell.invoke('inline_ran', {});</script>
<script src="app.js"></script>)";

// Each report is awaited in turn, so the printed lines come in a fixed order. outcome turns each
// answer into {ok} or {err}, so one rejection is reported instead of ending the chain.
constexpr std::string_view kScript =
    "'use strict';\r\n"
    "const shell = window.zoltShell;\r\n"
    "const report = (name, value) => shell.invoke(name, { value });\r\n"
    "const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));\r\n"
    "(async () => {\r\n"
    "  await report('script_ran', document.title);\r\n"
    "  await report('version', await outcome(shell.appVersion()));\r\n"
    "  await report('unknown', await outcome(shell.invoke('no_such_command', {})));\r\n"
    "  await report('acl_show', await outcome(shell.invoke('plugin:window|show', {})));\r\n"
    "  await report('acl_updater', await outcome(shell.invoke('plugin:updater|check', {})));\r\n"
    "  await report('visible', await outcome(shell.invoke('plugin:window|is_visible', {})));\r\n"
    "  await report('echoed', await outcome(shell.invoke('echo', { a: [1, 'é'] })));\r\n"
    "  await report('failed', await outcome(shell.invoke('failing', {})));\r\n"
    "  await report('bytes', await outcome(shell.invoke('echo', new Uint8Array([1, 2, 255]))));\r\n"
    "  await shell.listen('probe:event', (payload) => report('event', payload));\r\n"
    "  await report('listening', true);\r\n"
    "})();\r\n";

}  // namespace

int main() {
  // Without a display GTK cannot start. Code 2 tells this apart from a window that failed to
  // build, which returns 1.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "no display\n";
    return 2;
  }
  const auto index = zolt::testing::brotli_compress(kIndex), script = zolt::testing::brotli_compress(kScript);
  zolt::config::EmbeddedPages pages({{"/index.html", index}, {"/app.js", script}}, {"'sha256-AAAA'"});
  zolt::testing::FakeApp app;
  zolt::platform::Config config = zolt::config::app_config(pages);
  config.window.visible = true;

  // panel_ptr is set only after create returns. The handler uses it only for 'listening', which
  // the page sends after it has loaded.
  zolt::platform::gtk::PanelWindow* panel_ptr = nullptr;
  zolt::platform::gtk::WebViewHost host;
  host.app = &app;
  host.invoke = [&](zolt::platform::App&, zolt::platform::Invocation& inv) {
    // Returning false leaves the command unhandled, so no_such_command is never printed. Its
    // outcome comes from the window's own handling.
    if (inv.command == "no_such_command") return false;
    zolt::Json line = {{"command", inv.command}};
    // A payload is either JSON or raw bytes. The Uint8Array sent with the second echo arrives as
    // bytes and is printed under "bytes".
    if (auto* json = std::get_if<zolt::Json>(&inv.payload))
      line["payload"] = *json;
    else
      line["bytes"] = std::get<zolt::platform::RawBytes>(inv.payload);
    std::cout << line.dump() << std::endl;
    if (inv.command == "failing") {
      // The quotes in the rejection text show how an error string reaches the page.
      inv.responder.reject("it failed: \"quoted\"");
    } else if (inv.command == "listening") {
      inv.responder.resolve(nullptr);
      // Two events are sent once the page listens. Only probe:event has a listener, so only it
      // should come back as an 'event' command.
      panel_ptr->deliver_event("probe:event", zolt::Json{{"n", 1}});
      panel_ptr->deliver_event("probe:other", "not listened");
    } else if (inv.command == "event") {
      inv.responder.resolve(nullptr);
      // The 300 ms delay gives a stray second event time to be printed before the main loop ends.
      g_timeout_add(300, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    } else {
      // A JSON payload is echoed back, while a byte payload is answered with null.
      inv.responder.resolve(std::get_if<zolt::Json>(&inv.payload) ? std::get<zolt::Json>(inv.payload) : nullptr);
    }
    return true;
  };
  auto panel = zolt::platform::gtk::PanelWindow::create(config, host);
  if (!panel) {
    std::cerr << panel.error() << '\n';
    return 1;
  }
  panel_ptr = panel->get();
  // A hang guard only: the page's last call ends the probe, which on a loaded machine may come late.
  g_timeout_add_seconds(170, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  return 0;
}

// The dashboard's paint figures in the program's own web view: the real panel window serves the
// real pages plus bench/paint_driver.js, answers the page's daemon calls for boot itself, and
// prints the figures the driver hands back. Usage: paint_webview SOURCE_DIR (run under X).
#include "config/app_config.hpp"
#include "config/embedded_pages.hpp"
#include "platform/linux/web_view.hpp"
#include "support/compress.hpp"
#include "support/fake_app.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// The run count handed to paintBench in the driver script appended below.
constexpr int kRuns = 21;

// A file that cannot be opened yields an empty string rather than an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the page needs to connect; /view and /search come from the driver.
zolt::Json daemon_answer(const zolt::Json& request) {
  // A request without a path member gets the 404 answer below.
  const std::string path = request.value("path", "");
  // The body is JSON text inside a string, the same shape daemon_request returns. The /config?
  // prefix matches any query string.
  if (path == "/status") return {{"status", 200}, {"body", R"({"ok":true,"lastIngestAt":"2026-03-20T11:00:00Z"})"}};
  if (path.starts_with("/config?")) return {{"status", 200}, {"body", "{}"}};
  return {{"status", 404}, {"body", ""}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: paint_webview SOURCE_DIR\n";
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "no display\n";
    return 2;
  }
  const std::string source = argv[1];
  std::string index = read_file(source + "/web/index.html");
  const std::string app_tag = "<script src=\"app.js\"></script>";
  // paint.js is inserted directly after the app.js tag so it loads after it; without that tag the
  // page cannot be driven, and the program exits 2.
  const auto at = index.find(app_tag);
  if (at == std::string::npos) {
    std::cerr << "no app.js in " << source << "/web/index.html\n";
    return 2;
  }
  index.insert(at + app_tag.size(), "<script src=\"paint.js\"></script>");
  // The appended call runs paintBench. Both the figure lines and a failure message come back
  // through invoke('paint_figures'), so either outcome ends the main loop.
  const std::string driver = read_file(source + "/bench/paint_driver.js") +
                             "\r\npaintBench(" + std::to_string(kRuns) +
                             ").then((lines) => invoke('paint_figures', { lines }),"
                             " (e) => invoke('paint_figures', { lines: ['the driver failed: ' + e] }));\r\n";
  // Every file is brotli-compressed because EmbeddedPages holds stored compressed bytes, which
  // serving decodes.
  const auto index_br = zolt::testing::brotli_compress(index);
  const auto app_br = zolt::testing::brotli_compress(read_file(source + "/web/app.js"));
  const auto style_br = zolt::testing::brotli_compress(read_file(source + "/web/style.css"));
  const auto driver_br = zolt::testing::brotli_compress(driver);
  zolt::config::EmbeddedPages pages(
      {{"/index.html", index_br}, {"/app.js", app_br}, {"/style.css", style_br}, {"/paint.js", driver_br}}, {});
  zolt::testing::FakeApp app;
  zolt::platform::Config config = zolt::config::app_config(pages);
  // Forces the window visible so the page actually paints.
  config.window.visible = true;

  // Stays 1 unless paint_figures arrives, so a timeout or a window that fails to open exits
  // nonzero.
  int status = 1;
  zolt::platform::gtk::WebViewHost host;
  host.app = &app;
  // Every command is answered and the handler returns true; commands it does not know resolve with
  // null.
  host.invoke = [&](zolt::platform::App&, zolt::platform::Invocation& inv) {
    const auto* args = std::get_if<zolt::Json>(&inv.payload);
    if (inv.command == "daemon_request" && args) {
      inv.responder.resolve(daemon_answer(*args));
    } else if (inv.command == "read_daemon_token") {
      inv.responder.resolve({{"configFound", true}, {"token", "bench"}});
    } else if (inv.command == "tray_shortcut") {
      inv.responder.resolve("CmdOrCtrl+Shift+N");
    } else if (inv.command == "paint_figures" && args) {
      // Each line goes to stdout on its own line; get<std::string> throws if a line is not a
      // string.
      for (const auto& line : args->value("lines", zolt::Json::array())) std::cout << line.get<std::string>() << '\n';
      status = 0;
      inv.responder.resolve(nullptr);
      gtk_main_quit();
    } else {
      inv.responder.resolve(nullptr);
    }
    return true;
  };
  auto panel = zolt::platform::gtk::PanelWindow::create(config, host);
  if (!panel) {
    std::cerr << panel.error() << '\n';
    return 1;
  }
  // After 600 s this ends the loop with status still 1.
  g_timeout_add_seconds(600, [](gpointer) -> gboolean {
    std::cerr << "paint_webview: no figures within 600 s\n";
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  // Returns once paint_figures or the timeout calls gtk_main_quit.
  gtk_main();
  return status;
}

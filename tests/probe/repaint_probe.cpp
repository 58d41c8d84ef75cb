// The real program over the real pages from the source tree, read at start, with the repaint
// watcher (support/repaint_watch.js) and probe/repaint_driver.js after app.js. Driven by
// app.test_app_repaint through devd.
#include "config/embedded_pages.hpp"
#include "shell/app_main.hpp"
#include "support/compress.hpp"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  // ZOLT_SOURCE_DIR names the source tree. The pages are read from it each time the probe starts,
  // so the probe shows the files as they stand in the tree.
  const std::string source = ZOLT_SOURCE_DIR;
  std::string index = read_file(source + "/web/index.html");
  const std::string app_tag = "<script src=\"app.js\"></script>";
  // If the page lacks the app.js tag, the probe stops with code 2 rather than run a page without
  // the two added scripts.
  const auto at = index.find(app_tag);
  if (at == std::string::npos) {
    std::cerr << "repaint_probe: no app.js in " << source << "/web/index.html\n";
    return 2;
  }
  // The insert goes right after the app.js tag, so the watcher and then the driver run after
  // app.js, in that order.
  index.insert(at + app_tag.size(), "<script src=\"watch.js\"></script><script src=\"driver.js\"></script>");
  const auto index_br = zolt::testing::brotli_compress(index);
  const auto app_br = zolt::testing::brotli_compress(read_file(source + "/web/app.js"));
  const auto style_br = zolt::testing::brotli_compress(read_file(source + "/web/style.css"));
  const auto watch_br = zolt::testing::brotli_compress(read_file(source + "/tests/support/repaint_watch.js"));
  const auto driver_br = zolt::testing::brotli_compress(read_file(source + "/tests/probe/repaint_driver.js"));
  // Each key is the path the page requests, so the names watch.js and driver.js must match the
  // tags inserted above.
  const zolt::config::EmbeddedPages pages({{"/index.html", index_br}, {"/app.js", app_br}, {"/style.css", style_br},
                                           {"/watch.js", watch_br}, {"/driver.js", driver_br}}, {});
  return zolt::shell::app_main(argc, argv, pages);
}

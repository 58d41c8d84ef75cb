// The real program over probe pages whose script reports, through the real daemon proxy, what
// the shell hands it: the kept join link, the join and shown events, and a tray summary update.
#include "config/embedded_pages.hpp"
#include "shell/app_main.hpp"
#include "support/compress.hpp"

namespace {

constexpr std::string_view kIndex =
    "<!doctype html><meta charset=\"utf-8\"><title>zoltmarigold</title><script src=\"app.js\"></script>";

constexpr std::string_view kScript =
    "'use strict';\r\n"
    "const shell = window.zoltShell;\r\n"
    "const report = (what, value) => shell.invoke('daemon_request', { method: 'GET',\r\n"
    "  path: '/probe/' + what + '?v=' + encodeURIComponent(JSON.stringify(value === undefined ? null : value)) });\r\n"
    "const summary = { summary: '3 commits · the_tray', lede: '  Shipped <b> & more. \\n', nextReport: ' next 18:00 ' };\r\n"
    "const seen = [];\r\n"
    "const saw = (event, payload) => { seen.push([event, payload]); report('events', seen); };\r\n"
    "Promise.all([\r\n"
    "  shell.listen('zolt:join', (link) => { saw('join', link);\r\n"
    "    shell.invoke('take_pending_join').then((kept) => report('kept', kept)); }),\r\n"
    "  shell.listen('zolt:shown', (payload) => saw('shown', payload)),\r\n"
    "]).then(() => shell.invoke('take_pending_join'))\r\n"
    "  .then((link) => report('taken', link))\r\n"
    "  .then(() => shell.invoke('set_tray_summary', summary))\r\n"
    "  .then(() => report('summary', 'set'), (e) => report('summary', e));\r\n";

}  // namespace

int main(int argc, char** argv) {
  const auto index = zolt::testing::brotli_compress(kIndex);
  const auto script = zolt::testing::brotli_compress(kScript);
  const zolt::config::EmbeddedPages pages({{"/index.html", index}, {"/app.js", script}}, {});
  return zolt::shell::app_main(argc, argv, pages);
}

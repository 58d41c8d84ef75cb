// The real program over a probe page of lists: one with groups and a disabled option, whose choice
// the page shows; lists that leave the page, whose page goes or that hide the window once the daemon
// answers the request their focus starts (a test holds it while the list is open); first a short
// and a long list, reached with Tab, the long one filled as it takes the focus so that the
// accessibility tree of the other cases stays small. Driven by app.test_app_dropdown and
// bench/dropdown_open.py.
#include "config/embedded_pages.hpp"
#include "shell/app_main.hpp"
#include "support/compress.hpp"

#include <glib.h>

namespace {

constexpr std::string_view kIndex =
    "<!doctype html><meta charset=\"utf-8\"><title>zoltmarigold</title>"
    "<select id=\"short\" aria-label=\"Short list\"></select>"
    "<select id=\"long\" aria-label=\"Long list\"></select>"
    "<select id=\"grouped\" aria-label=\"Grouped list\">"
    "<optgroup label=\"Near\"><option>Alpha</option><option disabled>Beta</option></optgroup>"
    "<optgroup label=\"Far\"><option>Gamma</option></optgroup></select>"
    "<p id=\"chosen\">chosen Alpha</p>"
    "<select id=\"removed\" aria-label=\"Removed list\"><option>One</option><option>Two</option></select>"
    "<select id=\"replaced\" aria-label=\"Replaced list\"><option>One</option><option>Two</option></select>"
    "<select id=\"left\" aria-label=\"Left list\"><option>One</option><option>Two</option></select>"
    "<select id=\"hiding\" aria-label=\"Hiding list\"><option>One</option><option>Two</option></select>"
    "<script src=\"app.js\"></script>";

constexpr std::string_view kOther = "<!doctype html><meta charset=\"utf-8\"><title>zoltmarigold</title><p>elsewhere</p>";

constexpr std::string_view kScript =
    "'use strict';\r\n"
    "const shell = window.zoltShell;\r\n"
    "const byId = (id) => document.getElementById(id);\r\n"
    "byId('grouped').addEventListener('change', (e) => { byId('chosen').textContent = 'chosen ' + e.target.value; });\r\n"
    "const fill = (id, count) => { for (let i = 0; i < count; i++) byId(id).add(new Option('row ' + i)); };\r\n"
    "fill('short', 10);\r\n"
    "byId('long').addEventListener('focus', () => fill('long', 10000), { once: true });\r\n"
    "const onAnswer = (id, act) => byId(id).addEventListener('focus', () => shell.invoke('daemon_request',\r\n"
    "  { method: 'GET', path: '/probe/' + id }).then(act, act), { once: true });\r\n"
    "onAnswer('removed', () => byId('removed').remove());\r\n"
    "onAnswer('replaced', () => byId('replaced').replaceWith(byId('replaced').cloneNode(true)));\r\n"
    "onAnswer('left', () => location.assign('other.html'));\r\n"
    "onAnswer('hiding', () => shell.invoke('hide_window', {}));\r\n";

}  // namespace

int main(int argc, char** argv) {
  // The accessibility reader looks for the program by its name.
  g_set_prgname("zolt-tray");
  const auto index = zolt::testing::brotli_compress(kIndex);
  const auto other = zolt::testing::brotli_compress(kOther);
  const auto script = zolt::testing::brotli_compress(kScript);
  const zolt::config::EmbeddedPages pages({{"/index.html", index}, {"/other.html", other}, {"/app.js", script}}, {});
  return zolt::shell::app_main(argc, argv, pages);
}

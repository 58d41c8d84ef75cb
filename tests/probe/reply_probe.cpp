// The real program over a probe page that fetches whatever the daemon's /next names through the
// real proxy, compares the answer with the text it was told to expect and reports the outcome.
#include "config/embedded_pages.hpp"
#include "shell/app_main.hpp"
#include "support/compress.hpp"

namespace {

constexpr std::string_view kIndex =
    "<!doctype html><meta charset=\"utf-8\"><title>zoltmarigold</title><script src=\"app.js\"></script>";

// /next answers {path, unit, count, burst}: the body at path should read unit repeated count times;
// with burst, that many requests for it are made at once.
constexpr std::string_view kScript =
    "'use strict';\r\n"
    "const shell = window.zoltShell;\r\n"
    "const get = (path) => shell.invoke('daemon_request', { method: 'GET', path });\r\n"
    "const report = (value) => get('/probe/reply?v=' + encodeURIComponent(JSON.stringify(value)));\r\n"
    "const check = (job) => Promise.all(Array.from({ length: job.burst || 1 }, () => get(job.path))).then(\r\n"
    "  (rs) => ({ status: rs[0].status, length: rs[0].body.length,\r\n"
    "            whole: rs.every((r) => r.body === job.unit.repeat(job.count)) }),\r\n"
    "  (e) => ({ error: String(e) }));\r\n"
    "const next = () => get('/next').then((r) => check(JSON.parse(r.body))).then(report).then(next, next);\r\n"
    "next();\r\n";

}  // namespace

int main(int argc, char** argv) {
  const auto index = zolt::testing::brotli_compress(kIndex);
  const auto script = zolt::testing::brotli_compress(kScript);
  const zolt::config::EmbeddedPages pages({{"/index.html", index}, {"/app.js", script}}, {});
  return zolt::shell::app_main(argc, argv, pages);
}

// The real program over a probe page that fetches whatever the daemon's /next names through the
// real proxy, compares the answer with the text it was told to expect and reports the outcome.
#include "config/embedded_pages.hpp"
#include "shell/app_main.hpp"
#include "support/compress.hpp"

#include <JavaScriptCore/JSContextRef.h>
#include <dlfcn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kIndex =
    "<!doctype html><meta charset=\"utf-8\"><title>zoltmarigold</title><script src=\"app.js\"></script>";

// /next answers a job: {answers: [{path, unit, count}, ...]}, requests made all at once whose
// answers should read unit repeated count times, each in its own place; or {peek: n}, which asks
// for the kept answers numbered 1 to n, none of them this page's own by then.
constexpr std::string_view kScript =
    "'use strict';\r\n"
    "const shell = window.zoltShell;\r\n"
    "const channel = window.webkit.messageHandlers.zolt;\r\n"
    "const get = (path) => shell.invoke('daemon_request', { method: 'GET', path });\r\n"
    "const report = (value) => get('/probe/reply?v=' + encodeURIComponent(JSON.stringify(value)));\r\n"
    "const check = (answers) => Promise.all(answers.map((a) => get(a.path))).then(\r\n"
    "  (rs) => ({ status: rs[0].status, length: rs[0].body.length,\r\n"
    "            whole: rs.every((r, i) => r.body === answers[i].unit.repeat(answers[i].count)) }),\r\n"
    "  (e) => ({ error: String(e) }));\r\n"
    "const peek = (n) => Promise.all(Array.from({ length: n }, (_, i) =>\r\n"
    "  channel.postMessage(JSON.stringify({ reply: i + 1 })).then(() => i + 1, () => 0)))\r\n"
    "  .then((kept) => ({ kept: kept.filter((k) => k) }));\r\n"
    "const run = (job) => (job.peek ? peek(job.peek) : check(job.answers));\r\n"
    "const next = () => get('/next').then((r) => run(JSON.parse(r.body))).then(report).then(next, next);\r\n"
    "next();\r\n";

// The engine reads a reply's value through the script context it keeps for page messages, and
// makes that context anew when it has let the last one go. A reply that needs a new one was made
// in a context the engine no longer reads from: harmless for a number, a use of freed memory
// later for a string. Every number and every error answered is noted too, so that a test can tell
// when answers have landed that no page is left to show.
int contexts_made = 0;

void say(std::string_view line) { (void)!::write(STDERR_FILENO, line.data(), line.size()); }

}  // namespace

extern "C" JSGlobalContextRef JSGlobalContextCreate(JSClassRef global_class) {
  using Create = JSGlobalContextRef (*)(JSClassRef);
  static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "JSGlobalContextCreate"));
  ++contexts_made;
  return create(global_class);
}

extern "C" void __real_webkit_script_message_reply_return_value(WebKitScriptMessageReply*, JSCValue*);
extern "C" void __wrap_webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  const int before = contexts_made;
  const bool text = jsc_value_is_string(value);
  __real_webkit_script_message_reply_return_value(reply, value);
  if (!text) say("reply probe: a number answered a message\n");
  if (contexts_made == before) return;
  if (!text) return say("reply probe: a number answered a message whose script context had gone\n");
  say("reply probe: a text answered a message whose script context had gone\n");
  std::abort();
}

extern "C" void __real_webkit_script_message_reply_return_error_message(WebKitScriptMessageReply*, const char*);
extern "C" void __wrap_webkit_script_message_reply_return_error_message(WebKitScriptMessageReply* reply,
                                                                        const char* text) {
  __real_webkit_script_message_reply_return_error_message(reply, text);
  say("reply probe: an error answered a message\n");
}

int main(int argc, char** argv) {
  const auto index = zolt::testing::brotli_compress(kIndex);
  const auto script = zolt::testing::brotli_compress(kScript);
  const zolt::config::EmbeddedPages pages({{"/index.html", index}, {"/app.js", script}}, {});
  return zolt::shell::app_main(argc, argv, pages);
}

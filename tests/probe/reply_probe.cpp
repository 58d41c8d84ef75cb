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
#include <string>
#include <string_view>
#include <unordered_map>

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

// The engine reads page messages through a script context of its own, which it lets go when idle
// and makes anew when a message or a reply needs one. A value made in a context after a newer one
// was made, or a reply whose answer needed a new one, used a context the engine had let go: the
// probe says so and ends the program, as the engine would sooner or later. It also says when the
// last reference to a context made goes, so that a test can wait for the engine to let one go. Every
// error answered is noted with its text, so that a test can tell which answers were kept for the page
// to take.
int contexts_made = 0;
std::unordered_map<JSCContext*, int> context_made_as;  // by the count of contexts made when its message came
std::unordered_map<JSGlobalContextRef, int> references;  // of each context made and not yet let go

void say(std::string_view line) { (void)!::write(STDERR_FILENO, line.data(), line.size()); }

[[noreturn]] void hazard(std::string_view what) {
  say("reply probe: " + std::string(what) + "\n");
  std::abort();
}

JSGlobalContextRef context_made(JSGlobalContextRef context) {
  ++contexts_made;
  references[context] = 1;
  say("reply probe: the engine made a script context\n");
  return context;
}

void check_context(JSCContext* context) {
  const auto it = context_made_as.find(context);
  if (it != context_made_as.end() && it->second != contexts_made)
    hazard("a value made in a script context the engine had let go");
}

}  // namespace

extern "C" JSGlobalContextRef JSGlobalContextCreate(JSClassRef global_class) {
  using Create = JSGlobalContextRef (*)(JSClassRef);
  static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "JSGlobalContextCreate"));
  return context_made(create(global_class));
}

extern "C" JSGlobalContextRef JSGlobalContextCreateInGroup(JSContextGroupRef group, JSClassRef global_class) {
  using Create = JSGlobalContextRef (*)(JSContextGroupRef, JSClassRef);
  static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "JSGlobalContextCreateInGroup"));
  return context_made(create(group, global_class));
}

extern "C" JSGlobalContextRef JSGlobalContextRetain(JSGlobalContextRef context) {
  using Retain = JSGlobalContextRef (*)(JSGlobalContextRef);
  static const auto retain = reinterpret_cast<Retain>(dlsym(RTLD_NEXT, "JSGlobalContextRetain"));
  if (const auto it = references.find(context); it != references.end()) ++it->second;
  return retain(context);
}

extern "C" void JSGlobalContextRelease(JSGlobalContextRef context) {
  using Release = void (*)(JSGlobalContextRef);
  static const auto release = reinterpret_cast<Release>(dlsym(RTLD_NEXT, "JSGlobalContextRelease"));
  if (const auto it = references.find(context); it != references.end() && --it->second == 0) {
    references.erase(it);
    say("reply probe: the engine let a script context go\n");
  }
  release(context);
}

// The program asks a message for its context as the message comes, which is when it is the current one.
extern "C" JSCContext* __real_jsc_value_get_context(JSCValue*);
extern "C" JSCContext* __wrap_jsc_value_get_context(JSCValue* value) {
  JSCContext* context = __real_jsc_value_get_context(value);
  context_made_as[context] = contexts_made;
  return context;
}

extern "C" JSCValue* __real_jsc_value_new_string_from_bytes(JSCContext*, GBytes*);
extern "C" JSCValue* __wrap_jsc_value_new_string_from_bytes(JSCContext* context, GBytes* bytes) {
  check_context(context);
  return __real_jsc_value_new_string_from_bytes(context, bytes);
}

extern "C" JSCValue* __real_jsc_value_new_number(JSCContext*, double);
extern "C" JSCValue* __wrap_jsc_value_new_number(JSCContext* context, double number) {
  check_context(context);
  return __real_jsc_value_new_number(context, number);
}

extern "C" void __real_webkit_script_message_reply_return_value(WebKitScriptMessageReply*, JSCValue*);
extern "C" void __wrap_webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  const int before = contexts_made;
  __real_webkit_script_message_reply_return_value(reply, value);
  if (contexts_made != before) hazard("a value answered a message whose script context had gone");
}

extern "C" void __real_webkit_script_message_reply_return_error_message(WebKitScriptMessageReply*, const char*);
extern "C" void __wrap_webkit_script_message_reply_return_error_message(WebKitScriptMessageReply* reply,
                                                                        const char* text) {
  __real_webkit_script_message_reply_return_error_message(reply, text);
  std::string line = "reply probe: an error answered a message: ";
  for (const char* c = text; *c; ++c) line += *c == '\x1f' ? std::string("\\x1f") : std::string(1, *c);
  say(line + "\n");
}

int main(int argc, char** argv) {
  const auto index = zolt::testing::brotli_compress(kIndex);
  const auto script = zolt::testing::brotli_compress(kScript);
  const zolt::config::EmbeddedPages pages({{"/index.html", index}, {"/app.js", script}}, {});
  return zolt::shell::app_main(argc, argv, pages);
}

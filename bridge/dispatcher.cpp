/*
 * Routes a page command by its name: daemon_request and start_daemon are spawned as async tasks
 * that take the whole invocation, and the six other names run at once on the caller's thread, with
 * their result sent through the invocation's responder. Each quick handler reads its arguments
 * through CommandArgs and stops at the first argument error. It answers JSON null on success
 * unless it returns data. A name in neither set is left unanswered and reported as not handled.
 */
#include "bridge/dispatcher.hpp"

#include "bridge/command_args.hpp"
#include "bridge/daemon_proxy.hpp"
#include "bridge/daemon_task.hpp"
#include "bridge/quick_commands.hpp"

namespace zolt::bridge {

namespace {

// Answers null once the opener has been started; a missing url argument or a refused URL becomes
// the failure answer.
Result<Json> run_open_external(const CommandArgs& args) {
  auto url = args.required_text("url");
  if (!url) return fail(url.error());
  if (auto opened = open_external(*url); !opened) return fail(opened.error());
  return nullptr;
}

// Arguments are checked in the order summary, lede, nextReport, and the first bad one decides the
// error; lede and nextReport may be absent.
Result<Json> run_set_tray_summary(platform::App& app, const CommandArgs& args) {
  auto summary = args.required_text("summary");
  if (!summary) return fail(summary.error());
  auto lede = args.optional_text("lede");
  if (!lede) return fail(lede.error());
  auto next_report = args.optional_text("nextReport");
  if (!next_report) return fail(next_report.error());
  if (auto set = set_tray_summary(app, {std::move(*summary), std::move(*lede), std::move(*next_report)}); !set)
    return fail(set.error());
  return nullptr;
}

Result<Json> run_read_daemon_token() {
  auto info = read_daemon_token();
  if (!info) return fail(info.error());
  return to_json(*info);
}

// This command has no failure path: when no link is pending it answers null.
Result<Json> run_take_pending_join(platform::App& app) {
  auto link = take_pending_join(app);
  return link ? Json(*link) : Json(nullptr);
}

// The quick commands' answers; none when the name is not one of them.
std::optional<Result<Json>> run_quick_command(platform::App& app, const platform::Invocation& invocation) {
  const std::string& name = invocation.command;
  const CommandArgs args(name, invocation.payload);
  if (name == "hide_window") {
    hide_window(app);
    return Result<Json>(nullptr);
  }
  if (name == "open_external") return run_open_external(args);
  if (name == "tray_shortcut") return Result<Json>(tray_shortcut());
  if (name == "set_tray_summary") return run_set_tray_summary(app, args);
  if (name == "read_daemon_token") return run_read_daemon_token();
  if (name == "take_pending_join") return run_take_pending_join(app);
  return std::nullopt;
}

using AsyncCommand = void (*)(platform::App&, platform::Invocation);

AsyncCommand find_async_command(const std::string& name) {
  if (name == "daemon_request") return daemon_request;
  if (name == "start_daemon") return start_daemon;
  return nullptr;
}

}  // namespace

bool handle_invoke(platform::App& app, platform::Invocation& invocation) {
  if (auto command = find_async_command(invocation.command)) {
    // The invocation moves into shared storage owned by the task, leaving the caller's object
    // moved-from. The lambda keeps app by reference, so the app must outlive the task.
    auto moved = std::make_shared<platform::Invocation>(std::move(invocation));
    app.spawn_async_task([&app, command, moved] { command(app, std::move(*moved)); });
    return true;
  }
  auto answer = run_quick_command(app, invocation);
  // An unknown name leaves the invocation and its responder untouched for the caller to deal with.
  if (!answer) return false;
  invocation.responder.answer(std::move(*answer));
  return true;
}

}  // namespace zolt::bridge

#include "shell/tray_menu.hpp"

#include "platform/utf8.hpp"

namespace zolt::shell {

Result<platform::Menu> build_tray_menu(platform::App& app, const std::optional<std::string>& summary,
                                       const std::optional<std::string>& next_report) {
  std::vector<platform::MenuItem> rows;
  auto add = [&](Result<platform::MenuItem> item) -> Status {
    if (!item) return fail(item.error());
    rows.push_back(std::move(*item));
    return {};
  };
  const std::string first = "Today — " + summary.value_or("…");
  if (auto s = add(app.create_menu_item("summary", first, false)); !s) return fail(s.error());
  if (next_report) {
    const auto trimmed = platform::trim_unicode_white_space(*next_report);
    if (!trimmed.empty())
      if (auto s = add(app.create_menu_item("next", std::string(trimmed), false)); !s) return fail(s.error());
  }
  auto open = app.create_menu_item("open", "Open dashboard", true);
  if (!open) return fail(open.error());
  auto today = app.create_menu_item("today", "Today report", true);
  if (!today) return fail(today.error());
  auto friends = app.create_menu_item("friends", "Friends", true);
  if (!friends) return fail(friends.error());
  auto send = app.create_menu_item("send", "Send now", true);
  if (!send) return fail(send.error());
  auto quit = app.create_menu_item("quit", "Quit zolt", true);
  if (!quit) return fail(quit.error());
  auto first_separator = app.create_menu_separator();
  if (!first_separator) return fail(first_separator.error());
  auto second_separator = app.create_menu_separator();
  if (!second_separator) return fail(second_separator.error());

  for (auto* item : {&*first_separator, &*open, &*today, &*friends, &*send, &*second_separator, &*quit})
    rows.push_back(std::move(*item));
  return app.create_menu(std::move(rows));
}

platform::TrayIcon* find_app_tray(platform::App& app) { return app.find_tray_icon(kTrayId); }

}  // namespace zolt::shell

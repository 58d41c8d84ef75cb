/*
 * Builds the tray menu from an optional summary, an optional next-report text and a fixed action
 * table, and finds the tray icon again by kTrayId. Every row and separator is created through the
 * app. The first creation that fails ends the build, and its error is returned.
 */
#include "shell/tray_menu.hpp"

#include "platform/utf8.hpp"

#include <array>

namespace zolt::shell {

namespace {

struct Action {
  const char* id;
  const char* label;
};
// Quit must stay the last entry, because the assembly below takes actions.back() as the row after
// the second separator.
constexpr std::array<Action, 5> kActions = {{
    {"open", "Open dashboard"},
    {"today", "Today report"},
    {"friends", "Friends"},
    {"send", "Send now"},
    {"quit", "Quit zolt"},
}};

}  // namespace

Result<platform::Menu> build_tray_menu(platform::App& app, const std::optional<std::string>& summary,
                                       const std::optional<std::string>& next_report) {
  std::vector<platform::MenuItem> rows;
  // With no summary the row reads "Today — …". It is created with false, where every action passes
  // true.
  auto first = app.create_menu_item("summary", "Today — " + summary.value_or("…"), false);
  if (!first) return fail(first.error());
  rows.push_back(std::move(*first));
  if (next_report) {
    // The next row is added only when the text is not blank after trimming Unicode white space.
    // For example, "  " gives no row, and " 18:00 " gives "18:00".
    const auto trimmed = platform::trim_unicode_white_space(*next_report);
    if (!trimmed.empty()) {
      auto next = app.create_menu_item("next", std::string(trimmed), false);
      if (!next) return fail(next.error());
      rows.push_back(std::move(*next));
    }
  }

  std::vector<platform::MenuItem> actions;
  for (const auto& action : kActions) {
    auto item = app.create_menu_item(action.id, action.label, true);
    if (!item) return fail(item.error());
    actions.push_back(std::move(*item));
  }
  auto first_separator = app.create_menu_separator();
  if (!first_separator) return fail(first_separator.error());
  auto second_separator = app.create_menu_separator();
  if (!second_separator) return fail(second_separator.error());

  // Rows: summary, next, separator, the four panel actions, separator, quit.
  rows.push_back(std::move(*first_separator));
  // Moves every action but the last, which is four of the five, between the two separators.
  for (std::size_t i = 0; i + 1 < actions.size(); ++i) rows.push_back(std::move(actions[i]));
  rows.push_back(std::move(*second_separator));
  rows.push_back(std::move(actions.back()));
  return app.create_menu(std::move(rows));
}

platform::TrayIcon* find_app_tray(platform::App& app) { return app.find_tray_icon(kTrayId); }

}  // namespace zolt::shell

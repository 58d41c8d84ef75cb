#pragma once
// The panel window "main": shown, focused, hidden, never closed; and the restart into an update.
#include "platform/platform.hpp"

namespace zolt::shell {

inline constexpr std::string_view kMainWindow = "main";

void show_panel(platform::App& app, std::optional<std::string> panel = std::nullopt);
void hide_panel(platform::App& app);
void on_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event);
[[noreturn]] void restart_hidden(platform::App& app);
void mark_start_hidden();

}  // namespace zolt::shell

#pragma once
// The six page commands that run to completion on the main thread.
#include "platform/platform.hpp"

namespace zolt::bridge {

// The argument object of set_tray_summary.
struct TraySummary {
  std::string summary;
  std::optional<std::string> lede;
  std::optional<std::string> next_report;
};

// The answer of read_daemon_token.
struct DaemonTokenInfo {
  bool config_found = false;
  std::optional<std::string> token;
};

Json to_json(const DaemonTokenInfo& info);

void hide_window(platform::App& app);
Status open_external(const std::string& url);
std::string tray_shortcut();
Status set_tray_summary(platform::App& app, const TraySummary& summary);
std::string tray_tooltip(const TraySummary& summary);
Result<DaemonTokenInfo> read_daemon_token();
std::optional<std::string> take_pending_join(platform::App& app);

}  // namespace zolt::bridge

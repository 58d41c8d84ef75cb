/*
 * Carries out the six quick page commands against the shell: hiding the panel, opening a web URL
 * with the desktop opener, reading the tray shortcut, rewriting the tray's menu and tooltip,
 * reading the daemon token from the config file, and taking the pending join link. Failures come
 * back as Status or Result values rather than exceptions, so the dispatcher can turn each one
 * straight into an answer.
 */
#include "bridge/quick_commands.hpp"

#include "platform/utf8.hpp"
#include "shell/config_file.hpp"
#include "shell/panel_window.hpp"
#include "shell/state.hpp"
#include "shell/tray_menu.hpp"

namespace zolt::bridge {

namespace {

constexpr std::string_view kBrowserOpener = "xdg-open";

// Covers the C0 controls, DEL and the C1 range 0x80 to 0x9F, all tested as decoded code points.
bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool has_white_space_or_control(std::string_view text) {
  for (const char32_t cp : platform::code_points(text))
    if (platform::is_unicode_white_space(cp) || is_control(cp)) return true;
  return false;
}

}  // namespace

Json to_json(const DaemonTokenInfo& info) {
  Json out = Json::object();
  out["configFound"] = info.config_found;
  out["token"] = info.token ? Json(*info.token) : Json(nullptr);
  return out;
}

void hide_window(platform::App& app) { shell::hide_panel(app); }

Status open_external(const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return fail("only http(s) URLs can be opened");
  if (has_white_space_or_control(url)) return fail("that URL is not one this app will open");
  return platform::spawn_process(std::string(kBrowserOpener), {url});
}

std::string tray_shortcut() { return shell::read_tray_shortcut(); }

Status set_tray_summary(platform::App& app, const TraySummary& summary) {
  auto menu = shell::build_tray_menu(app, summary.summary, summary.next_report);
  if (!menu) return fail(menu.error());
  auto* tray = shell::find_app_tray(app);
  // With no tray there is nothing to update, and that counts as success.
  if (!tray) return {};
  // The menu is replaced before the tooltip, so if the menu fails, the old tooltip stays as well.
  if (auto replaced = tray->set_menu(std::move(*menu)); !replaced) return replaced;
  return tray->set_tooltip(tray_tooltip(summary));
}

// Only summary and lede reach the tooltip. A lede of "  quiet day " adds a second line "quiet
// day"; a lede of only blanks adds nothing.
std::string tray_tooltip(const TraySummary& summary) {
  std::string tooltip = "zoltmarigold — today: " + summary.summary;
  if (summary.lede) {
    const auto lede = platform::trim_unicode_white_space(*summary.lede);
    if (!lede.empty()) tooltip.append("\n").append(lede);
  }
  return tooltip;
}

Result<DaemonTokenInfo> read_daemon_token() {
  const std::string path = shell::config_file_path();
  // A missing file is not an error: it answers configFound false and a null token.
  if (!platform::path_exists(path)) return DaemonTokenInfo{false, std::nullopt};
  auto text = platform::read_text_file(path, shell::kMaxConfigFileBytes);
  if (!text) return fail("cannot read config.json: " + text.error());
  auto value = platform::parse_json(*text, shell::kMaxConfigFileDepth);
  if (!value) return fail("config.json is not valid JSON");
  std::optional<std::string> token;
  // Any valid JSON is accepted. The token is set only when the top level is an object whose
  // daemon_token member is a string; otherwise configFound is true with a null token.
  if (value->is_object())
    if (auto member = value->find("daemon_token"); member != value->end() && member->is_string())
      token = member->get<std::string>();
  return DaemonTokenInfo{true, std::move(token)};
}

std::optional<std::string> take_pending_join(platform::App& app) {
  auto* pending = app.state().get<zolt_tray::PendingJoin>();
  if (!pending) return std::nullopt;
  std::optional<std::string> taken;
  // The exchange empties the shared slot under its lock, so each link is handed out once; a failed
  // lock gives nothing.
  if (!pending->with_lock([&](std::optional<std::string>& link) { taken = std::exchange(link, std::nullopt); }))
    return std::nullopt;
  return taken;
}

}  // namespace zolt::bridge

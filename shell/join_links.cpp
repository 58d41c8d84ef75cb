#include "shell/join_links.hpp"

#include "platform/url.hpp"
#include "shell/panel_window.hpp"
#include "shell/state.hpp"

#include <cstdlib>

namespace zolt::shell {

namespace {

constexpr std::string_view kJoinPrefix = "zolt://join/";

bool is_join_link(std::string_view link) { return link.starts_with(kJoinPrefix); }

// A missing state or a poisoned lock leaves the link unstored.
void store_pending_join(platform::App& app, const std::string& link) {
  auto* pending = app.state().get<zolt_tray::PendingJoin>();
  if (!pending) return;
  (void)pending->with_lock([&](std::optional<std::string>& kept) { kept = link; });
}

// The payload's URL texts in their serialised form; none unless every element is a URL.
std::optional<std::vector<std::string>> links_of(const Json& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::vector<std::string> links;
  // All or nothing: one non-string or invalid element drops the whole payload.
  for (const auto& element : payload) {
    if (!element.is_string()) return std::nullopt;
    auto url = platform::parse_url(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    links.push_back(std::move(url->href));
  }
  return links;
}

}  // namespace

void on_deep_link(platform::App& app, const Json& payload) {
  const auto links = links_of(payload);
  if (!links) return;
  for (const auto& link : *links) {
    // Each join link in one payload is stored and emitted in turn, and links of other kinds are
    // skipped.
    if (!is_join_link(link)) continue;
    store_pending_join(app, link);
    show_panel(app);
    (void)app.emit_event("zolt:join", link);
  }
}

void listen_for_join_links(platform::App& app) {
  auto* deep_links = app.deep_links();
  if (!deep_links) {
    platform::write_stderr("state not managed for the deep-link facility\n");
    std::abort();
  }
  app.listen_event("deep-link://new-url", on_deep_link);
  for (const auto& link : deep_links->get_current_links())
    if (is_join_link(link)) store_pending_join(app, link);
}

}  // namespace zolt::shell

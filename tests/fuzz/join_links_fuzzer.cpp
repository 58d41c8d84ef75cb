// The join-link filter: every link it keeps and hands to the pages is a zolt://join/… URL in its
// serialised form, the kept one is the last handed over, and nothing passes unless every text of
// the announcement is a URL.
#include "fuzz_check.hpp"
#include "platform/url.hpp"
#include "shell/join_links.hpp"
#include "shell/state.hpp"
#include "support/fake_app.hpp"

using namespace zolt;

// One URL text a line, announced together.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json texts = Json::array();
  bool all_urls = true;
  for (const auto line : fuzz::lines_of(fuzz::as_text(data, size))) {
    texts.push_back(std::string(line));
    all_urls = all_urls && platform::parse_url(line).has_value();
  }

  testing::FakeApp app;
  auto pending = std::make_shared<zolt_tray::PendingJoin>();
  fuzz::check(app.state().manage(zolt_tray::kPendingJoinType, pending).has_value(), "the state is managed");
  std::vector<std::string> handed;
  app.listen_event("zolt:join", [&](platform::App&, const Json& link) { handed.push_back(link.get<std::string>()); });
  shell::on_deep_link(app, texts);

  if (!all_urls) fuzz::check(handed.empty(), "nothing passes unless every text is a URL");
  for (const auto& link : handed) {
    fuzz::check(link.starts_with("zolt://join/"), "a handed link is a zolt://join/ link");
    const auto url = platform::parse_url(link);
    fuzz::check(url && url->href == link, "a handed link is a serialised URL");
  }
  std::optional<std::string> kept;
  pending->with_lock([&](std::optional<std::string>& link) { kept = link; });
  fuzz::check(kept == (handed.empty() ? std::nullopt : std::optional(handed.back())), "the kept link is the last one");
  return 0;
}

#include "platform/deep_link.hpp"
#include "shell/join_links.hpp"
#include "shell/second_launch.hpp"
#include "shell/state.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace zolt::shell {
namespace {

using testing::FakeApp;

// Log line of the panel being shown, with a null payload.
const std::string kShown = "emit zolt:shown null";

// Uses EXPECT because gtest's ASSERT macros can only be used in functions returning void.
std::shared_ptr<zolt_tray::PendingJoin> add_pending(FakeApp& app) {
  auto pending = std::make_shared<zolt_tray::PendingJoin>();
  EXPECT_TRUE(app.state().manage(zolt_tray::kPendingJoinType, pending));
  return pending;
}

// Copies the slot's content under its lock.
std::optional<std::string> stored(zolt_tray::PendingJoin& pending) {
  std::optional<std::string> out;
  pending.with_lock([&](std::optional<std::string>& link) { out = link; });
  return out;
}

// Keeps only the emit lines, dropping window and listen entries.
std::vector<std::string> emits(FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& line : app.log())
    if (line.starts_with("emit ")) out.push_back(line);
  return out;
}

// Which URL texts count as join links, on the URL's serialised form.
TEST(OnDeepLink, KeepsOnlyJoinLinks) {
  // The scheme is case-folded, but the host "join" must match exactly and must be followed by a
  // slash. Spaces, non-ASCII text, quotes and angle brackets come out percent-encoded in the
  // serialised form that is stored, and surrounding white space is stripped. Userinfo or a missing
  // "//" means the URL is not a join link.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"zolt://join/AbC", "zolt://join/AbC"},
      {"ZOLT://join/AbC", "zolt://join/AbC"},
      {"zolt://join/", "zolt://join/"},
      {"zolt://join/a b", "zolt://join/a%20b"},
      {"zolt://join/ä?x=\"1\"#<f>", "zolt://join/%C3%A4?x=%221%22#%3Cf%3E"},
      {" zolt://join/x\t\n", "zolt://join/x"},
      {"zolt://JOIN/AbC", std::nullopt},
      {"zolt://join", std::nullopt},
      {"zolt://other/x", std::nullopt},
      {"zolt:join/x", std::nullopt},
      {"zolt:/join/x", std::nullopt},
      {"http://join/x", std::nullopt},
      {"zolt://u@join/x", std::nullopt},
  };
  for (const auto& [text, link] : cases) {
    FakeApp app;
    auto pending = add_pending(app);
    on_deep_link(app, Json::array({text}));
    EXPECT_EQ(stored(*pending), link) << text;
    if (link)
      EXPECT_EQ(emits(app), (std::vector<std::string>{kShown, "emit zolt:join " + Json(*link).dump()})) << text;
    else
      EXPECT_TRUE(app.log().empty()) << text;
  }
}

// Every input of the URL oracle table: a join link by its serialisation, a refused URL not at all.
TEST(OnDeepLink, FiltersTheOracleTable) {
  // TESTS_DIR must be defined for the build, or this path cannot be formed.
  std::ifstream in(std::string(TESTS_DIR) + "/unit/data/url_cases.json");
  for (const auto& c : nlohmann::json::parse(in)) {
    FakeApp app;
    auto pending = add_pending(app);
    const auto input = c["input"].get<std::string>();
    on_deep_link(app, Json::array({input}));
    const bool join = c["href"].is_string() && c["href"].get<std::string>().starts_with("zolt://join/");
    EXPECT_EQ(stored(*pending), join ? std::optional(c["href"].get<std::string>()) : std::nullopt) << Json(input).dump();
    // A join link gives exactly two emits: shown, then join.
    EXPECT_EQ(emits(app).size(), join ? 2u : 0u) << Json(input).dump();
  }
}

TEST(OnDeepLink, MalformedPayloadDoesNothingAtAll) {
  // A payload that is not an array of parseable URL strings is refused as a whole. A bad later
  // element cancels even the valid join link before it.
  const Json payloads[] = {
      "zolt://join/x",
      nullptr,
      Json::object({{"url", "zolt://join/x"}}),
      Json::array({"zolt://join/x", 5}),
      Json::array({"zolt://join/x", "not a url"}),
      Json::array({"zolt://join/x", "http://exa mple/"}),
      Json::array({"zolt://join/x", Json::array({"zolt://join/y"})}),
  };
  for (const auto& payload : payloads) {
    FakeApp app;
    auto pending = add_pending(app);
    on_deep_link(app, payload);
    EXPECT_FALSE(stored(*pending)) << payload.dump();
    EXPECT_TRUE(app.log().empty()) << payload.dump();
  }
}

TEST(OnDeepLink, TwoLinksStoreTheSecondAndAnnounceEachAfterItsShow) {
  FakeApp app;
  auto pending = add_pending(app);
  // The non-join link in the middle is skipped; the last join link stored wins, and each join link
  // gets its own shown-then-join pair.
  on_deep_link(app, Json::array({"zolt://join/one", "zolt://other/x", "zolt://join/two"}));
  EXPECT_EQ(stored(*pending), "zolt://join/two");
  EXPECT_EQ(emits(app), (std::vector<std::string>{kShown, "emit zolt:join \"zolt://join/one\"", kShown,
                                                  "emit zolt:join \"zolt://join/two\""}));
}

TEST(OnDeepLink, UnusableStateStillShowsAndAnnounces) {
  FakeApp without;
  // With no PendingJoin registered, the link is still shown and announced.
  on_deep_link(without, Json::array({"zolt://join/x"}));
  EXPECT_EQ(emits(without), (std::vector<std::string>{kShown, "emit zolt:join \"zolt://join/x\""}));

  FakeApp poisoned;
  auto pending = add_pending(poisoned);
  EXPECT_THROW(pending->with_lock([](auto&) { throw std::runtime_error("holder failed"); }), std::runtime_error);
  on_deep_link(poisoned, Json::array({"zolt://join/x"}));
  // with_lock yields false, so the slot is still poisoned after on_deep_link, yet the announcement
  // went out.
  EXPECT_FALSE(pending->with_lock([](auto&) {}));
  EXPECT_EQ(emits(poisoned), (std::vector<std::string>{kShown, "emit zolt:join \"zolt://join/x\""}));
}

TEST(OnDeepLink, FailedAnnouncementKeepsTheLink) {
  FakeApp app;
  auto pending = add_pending(app);
  // Even when the announcement fails, the link has already been stored.
  app.emit_error = "no pages";
  on_deep_link(app, Json::array({"zolt://join/x"}));
  EXPECT_EQ(stored(*pending), "zolt://join/x");
}

TEST(DeepLinks, TakeALinkOnlyFromATwoEntryCommandLine) {
  // Only exactly two entries with a parseable URL of the scheme count. The scheme is lowercased
  // but the host keeps its case, and any URL of the scheme passes, not just join links. Extra
  // arguments, another scheme, a space in the host or an invalid byte give no link.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"zolt-tray", "zolt://join/AbC"}, {"zolt://join/AbC"}},
      {{"zolt-tray", "ZOLT://Other/x"}, {"zolt://Other/x"}},
      {{"zolt-tray", "zolt:join"}, {"zolt:join"}},
      {{"zolt-tray", "zolt://join/AbC", "--hidden"}, {}},
      {{"zolt-tray"}, {}},
      {{}, {}},
      {{"zolt-tray", "http://join/AbC"}, {}},
      {{"zolt-tray", "zolt://jo in/x"}, {}},
      {{"zolt-tray", "zolt://join/\xFF"}, {}},
      {{"zolt-tray", "--hidden"}, {}},
  };
  for (const auto& [args, links] : cases) {
    auto deep_links = platform::make_deep_links({"zolt"}, args);
    EXPECT_EQ(deep_links->get_current_links(), links) << Json(args).dump();
  }
}

TEST(DeepLinks, ForwardRecordsAndAnnouncesALinkOfTheScheme) {
  FakeApp app;
  auto deep_links = platform::make_deep_links({"zolt"}, {"zolt-tray", "zolt://join/first"});
  // Three arguments and a foreign scheme are ignored: nothing is emitted and the current links
  // stay as they were.
  deep_links->forward(app, {"zolt-tray", "zolt://join/a", "x"});
  deep_links->forward(app, {"zolt-tray", "mailto:x@y"});
  EXPECT_TRUE(app.log().empty());
  EXPECT_EQ(deep_links->get_current_links(), std::vector<std::string>{"zolt://join/first"});
  deep_links->forward(app, {"zolt-tray", "Zolt://join/Second"});
  EXPECT_EQ(app.log(), std::vector<std::string>{"emit deep-link://new-url [\"zolt://join/Second\"]"});
  EXPECT_EQ(deep_links->get_current_links(), std::vector<std::string>{"zolt://join/Second"});
}

// A fake whose deep-link facility is the real one, so a second launch runs end to end.
class SecondLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    pending_ = add_pending(app_);
    // Routes the fake's forwarding to the real facility, so its events go through the fake's emit
    // and reach the listener.
    app_.links().forward_hook = [this](platform::App& app, const std::vector<std::string>& args) {
      real_->forward(app, args);
    };
    listen_for_join_links(app_);
    // Cleared after subscribing, so each test sees only what the second launch produces.
    app_.log().clear();
  }
  FakeApp app_;
  std::shared_ptr<zolt_tray::PendingJoin> pending_;
  std::unique_ptr<platform::DeepLinks> real_ = platform::make_deep_links({"zolt"}, {"zolt-tray"});
};

TEST_F(SecondLaunch, JoinLinkIsStoredThenShownTwice) {
  on_second_instance(app_, {"zolt-tray", "zolt://join/AbC"}, "/");
  EXPECT_EQ(stored(*pending_), "zolt://join/AbC");
  // forward emits the deep-link event, the listener then shows and announces the link, and
  // on_second_instance shows the panel once more.
  EXPECT_EQ(emits(app_), (std::vector<std::string>{"emit deep-link://new-url [\"zolt://join/AbC\"]", kShown,
                                                   "emit zolt:join \"zolt://join/AbC\"", kShown}));
}

TEST_F(SecondLaunch, AnythingElseOnlyShowsThePanel) {
  const std::vector<std::string> arg_lists[] = {
      {"zolt-tray"},
      {"zolt-tray", "zolt://join/AbC", "more"},
      {"zolt-tray", "--hidden"},
      {"zolt-tray", "zolt://friends/x"},
      {"zolt-tray", "zolt://Join/x"},
  };
  for (const auto& args : arg_lists) {
    app_.log().clear();
    on_second_instance(app_, args, "/tmp");
    EXPECT_FALSE(stored(*pending_)) << Json(args).dump();
    std::vector<std::string> shown;
    for (const auto& e : emits(app_))
      if (!e.starts_with("emit deep-link://")) shown.push_back(e);
    EXPECT_EQ(shown, std::vector<std::string>{kShown}) << Json(args).dump();
  }
}

TEST_F(SecondLaunch, LaterLinkReplacesOneNotTaken) {
  on_second_instance(app_, {"zolt-tray", "zolt://join/one"}, "/");
  on_second_instance(app_, {"zolt-tray", "zolt://join/two"}, "/");
  EXPECT_EQ(stored(*pending_), "zolt://join/two");
}

TEST(SecondLaunchWithoutFacility, ShowsThePanel) {
  FakeApp app;
  app.has_deep_links = false;
  on_second_instance(app, {"zolt-tray", "zolt://join/x"}, "/");
  // With no deep-link facility the link is not handled; the window is only shown, focused and
  // announced as shown.
  EXPECT_EQ(app.log(), (std::vector<std::string>{"window.show", "window.focus", kShown}));
}

TEST(JoinLinkStep, StoresTheLaunchLinkWithoutShowingOrAnnouncing) {
  FakeApp app;
  auto pending = add_pending(app);
  app.links().current = {"zolt://join/launch"};
  listen_for_join_links(app);
  // The launch link is stored quietly; the only log entry is the subscription.
  EXPECT_EQ(app.log(), std::vector<std::string>{"listen deep-link://new-url"});
  EXPECT_EQ(stored(*pending), "zolt://join/launch");

  FakeApp other;
  auto none = add_pending(other);
  other.links().current = {"zolt://friends/x"};
  listen_for_join_links(other);
  // A launch link that is not a join link stores nothing.
  EXPECT_FALSE(stored(*none));
}

TEST(JoinLinkStep, ListenerReceivesLaterLinks) {
  FakeApp app;
  auto pending = add_pending(app);
  listen_for_join_links(app);
  (void)app.emit_event("deep-link://new-url", Json::array({"zolt://join/later"}));
  EXPECT_EQ(stored(*pending), "zolt://join/later");
}

}  // namespace
}  // namespace zolt::shell

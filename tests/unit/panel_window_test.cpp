/*
 * Covers the panel window's show and hide paths against FakeApp, whose log records each window
 * call and each emitted event in order. is_hidden_start decides from the arguments and
 * ZOLT_TRAY_HIDDEN, and setup_app uses that decision to skip showing the panel. show_panel emits
 * zolt:shown before an optional zolt:panel event, even when window calls fail or there is no
 * window. The file also checks that a close request becomes a hide and that the state registry
 * holds one value per type.
 */
#include "shell/panel_window.hpp"
#include "shell/setup.hpp"
#include "shell/state.hpp"
#include "support/fake_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace zolt::shell {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;

class HiddenEnv : public ::testing::Test {
 protected:
  // Cleared before and after each test, so a value from the shell or from a case never leaks in or
  // out.
  void SetUp() override { ::unsetenv("ZOLT_TRAY_HIDDEN"); }
  void TearDown() override { ::unsetenv("ZOLT_TRAY_HIDDEN"); }
};

TEST_F(HiddenEnv, HiddenStartDecision) {
  // Only the exact argument --hidden counts, at any position including the program path. The
  // variable counts when it is set to any valid text, even empty or 0.
  struct Case {
    std::vector<std::string> args;
    const char* env;
    bool hidden;
  } cases[] = {
      {{"zolt-tray"}, nullptr, false},
      {{"zolt-tray", "--hidden"}, nullptr, true},
      {{"--hidden"}, nullptr, true},  // the program path counts too
      {{"zolt-tray", "x", "--hidden", "y"}, nullptr, true},
      {{"zolt-tray", "--Hidden"}, nullptr, false},
      {{"zolt-tray", "--hidden=1"}, nullptr, false},
      {{"zolt-tray", " --hidden"}, nullptr, false},
      {{"zolt-tray"}, "", true},
      {{"zolt-tray"}, "0", true},
      {{"zolt-tray"}, "\xff\xfe", false},  // not valid text: counts as not set
  };
  for (const auto& c : cases) {
    if (c.env)
      ::setenv("ZOLT_TRAY_HIDDEN", c.env, 1);
    else
      ::unsetenv("ZOLT_TRAY_HIDDEN");
    EXPECT_EQ(is_hidden_start(c.args), c.hidden) << ::testing::PrintToString(c.args) << " env=" << (c.env ? c.env : "-");
  }
}

TEST_F(HiddenEnv, SetupShowsThePanelUnlessHidden) {
  FakeApp shown;
  shown.defer_async_tasks = true;  // the update task would wait for hours
  ASSERT_TRUE(setup_app(shown));
  EXPECT_TRUE(shown.window().visible);
  // The panel is shown before anything else in setup, so these are the first three log lines.
  EXPECT_EQ(shown.log()[0], "window.show");
  EXPECT_EQ(shown.log()[1], "window.focus");
  EXPECT_EQ(shown.log()[2], "emit zolt:shown null");

  FakeApp hidden;
  hidden.defer_async_tasks = true;
  hidden.set_args({"zolt-tray", "--hidden"});
  ASSERT_TRUE(setup_app(hidden));
  EXPECT_FALSE(hidden.window().visible);
  // A hidden start must never announce the panel as shown.
  for (const auto& line : hidden.log()) EXPECT_NE(line, "emit zolt:shown null");
}

TEST(PanelWindow, ShowSendsShownThenPanel) {
  FakeApp app;
  show_panel(app, "friends");
  EXPECT_THAT(app.log(),
              ElementsAre("window.show", "window.focus", "emit zolt:shown null", "emit zolt:panel \"friends\""));
}

TEST(PanelWindow, FailuresAndAMissingWindowStillSendTheEvents) {
  FakeApp app;
  app.window().show_error = "no show";
  app.emit_error = "no events";
  show_panel(app);
  // Window and emit failures are ignored: focus is still tried after show fails, and the event is
  // still sent after emitting fails.
  EXPECT_THAT(app.log(), ElementsAre("window.show", "window.focus", "emit zolt:shown null"));

  FakeApp windowless;
  windowless.has_window = false;
  show_panel(windowless, "today");
  hide_panel(windowless);
  EXPECT_THAT(windowless.log(),
              ElementsAre("emit zolt:shown null", "emit zolt:panel \"today\"", "emit zolt:hidden null"));
}

TEST(PanelWindow, CloseRequestIsPreventedAndHides) {
  FakeApp app;
  app.window().visible = true;
  platform::WindowEvent close(platform::WindowEvent::Kind::CloseRequested);
  // Preventing the close keeps the window alive; it is hidden instead and zolt:hidden is emitted.
  on_window_event(app, app.window(), close);
  EXPECT_TRUE(close.close_prevented());
  EXPECT_FALSE(app.window().visible);
  EXPECT_THAT(app.log(), ElementsAre("window.hide", "emit zolt:hidden null"));

  platform::WindowEvent other(platform::WindowEvent::Kind::Other);
  on_window_event(app, app.window(), other);
  EXPECT_FALSE(other.close_prevented());
  // Other events add nothing, so the log stays at the two close entries.
  EXPECT_EQ(app.log().size(), 2u);
}

TEST(PanelWindow, HidingTwiceWithoutAnUpdateRestartsNothing) {
  FakeApp app;
  ASSERT_TRUE(app.state().manage(zolt_tray::kUpdateReadyType, std::make_shared<zolt_tray::UpdateReady>()));
  hide_panel(app);
  hide_panel(app);
  // With a default-constructed UpdateReady managed, each hide logs only the hide and its event,
  // with no restart or exit entry.
  EXPECT_THAT(app.log(), ElementsAre("window.hide", "emit zolt:hidden null", "window.hide", "emit zolt:hidden null"));
}

TEST(StateRegistry, RefusesASecondValueOfAType) {
  platform::StateRegistry registry;
  ASSERT_TRUE(registry.manage(zolt_tray::kPendingJoinType, std::make_shared<zolt_tray::PendingJoin>()));
  auto again = registry.manage(zolt_tray::kPendingJoinType, std::make_shared<zolt_tray::PendingJoin>());
  ASSERT_FALSE(again);
  // The refusal names the type and leaves the first value in place; a type that was never managed
  // reads as null.
  EXPECT_EQ(again.error(), "state for type 'zolt_tray::PendingJoin' is already being managed");
  EXPECT_NE(registry.get<zolt_tray::PendingJoin>(), nullptr);
  EXPECT_EQ(registry.get<zolt_tray::UpdateReady>(), nullptr);
}

}  // namespace
}  // namespace zolt::shell

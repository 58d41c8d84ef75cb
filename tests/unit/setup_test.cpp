/*
 * Runs setup_app on a FakeApp inside a temporary data folder with ZOLT_TRAY_HIDDEN unset, and pins
 * the order of its steps from the log. The order is: show the panel, build the tray, add and
 * register the shortcut, listen for deep links, then start the update task. A tray failure is the
 * result and stops every later step, while a shortcut problem costs one stderr line and setup goes
 * on.
 */
#include "shell/setup.hpp"
#include "shell/state.hpp"
#include "support/fake_app.hpp"
#include "support/bridge_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zolt::shell {
namespace {

using testing::FakeApp;

class SetupApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.defer_async_tasks = true;  // the update task would wait for hours
    // The PendingJoin is managed before setup, so the launch link can be read from it afterwards.
    EXPECT_TRUE(app_.state().manage(zolt_tray::kPendingJoinType, pending_));
  }
  Status run() {
    ::testing::internal::CaptureStderr();
    auto result = setup_app(app_);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return result;
  }
  bool logged(std::string_view line) { return std::ranges::find(app_.log(), line) != app_.log().end(); }

  testing::TempDir dir_;
  // Declared after dir_, so the folder exists when its path is read; members are built in
  // declaration order.
  testing::ScopedEnv data_{"ZOLT_DATA_DIR", dir_.path().string()};
  testing::ScopedEnv hidden_{"ZOLT_TRAY_HIDDEN", std::nullopt};
  FakeApp app_;
  std::shared_ptr<zolt_tray::PendingJoin> pending_ = std::make_shared<zolt_tray::PendingJoin>();
  std::string stderr_;
};

TEST_F(SetupApp, RunsItsStepsInOrder) {
  app_.links().current = {"zolt://join/launch"};
  ASSERT_TRUE(run());
  EXPECT_EQ(app_.log(), (std::vector<std::string>{"window.show", "window.focus", "emit zolt:shown null",
                                                  "tray.build zolt-tray", "shortcut.add", "shortcut.register KeyN",
                                                  "listen deep-link://new-url"}));
  EXPECT_EQ(app_.deferred_async_tasks.size(), 1u) << "the update task starts last";
  EXPECT_EQ(stderr_, "");
  std::optional<std::string> link;
  // The link current at launch is kept in PendingJoin and read here under its lock.
  pending_->with_lock([&](auto& kept) { link = kept; });
  EXPECT_EQ(link, "zolt://join/launch");
}

TEST_F(SetupApp, TrayFailureIsTheResultAndNothingLaterRuns) {
  for (auto fail_at : {0, 1, 2}) {
    FakeApp app;
    app.defer_async_tasks = true;
    if (fail_at == 0) {
      app.menu_item_error = "menu item refused";
      app.menu_item_error_id = "open";
    }
    // All three failure points use the same text, so the check below proves that each error is
    // passed up unchanged.
    if (fail_at == 1) app.image_error = "menu item refused";
    if (fail_at == 2) app.tray_error = "menu item refused";
    auto result = setup_app(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "menu item refused");
    EXPECT_FALSE(std::ranges::any_of(app.log(), [](const auto& l) {
      return l.starts_with("shortcut") || l.starts_with("listen");
    })) << fail_at;
    EXPECT_TRUE(app.deferred_async_tasks.empty()) << "no update task after a tray failure";
  }
}

TEST_F(SetupApp, UnparsableShortcutCostsOneLineAndLaterStepsRun) {
  dir_.write("config.json", R"({"tray_shortcut":"Ctrl+"})");
  ASSERT_TRUE(run());
  // The message gives the quoted config value, then the shortcut parser's own error text.
  EXPECT_EQ(stderr_, "zolt tray: cannot parse tray_shortcut \"Ctrl+\": Found empty token while parsing hotkey: Ctrl+\n");
  EXPECT_FALSE(app_.has_shortcuts);
  EXPECT_TRUE(logged("tray.build zolt-tray"));
  EXPECT_EQ(app_.log().back(), "listen deep-link://new-url");
  EXPECT_EQ(app_.deferred_async_tasks.size(), 1u);
}

TEST_F(SetupApp, ShortcutFailuresNeverStopTheHook) {
  app_.shortcut_facility_error = "not an X11 display";
  ASSERT_TRUE(run());
  EXPECT_EQ(stderr_, "zolt tray: global shortcut plugin unavailable: not an X11 display\n");
  EXPECT_EQ(app_.log().back(), "listen deep-link://new-url");

  FakeApp taken;
  taken.defer_async_tasks = true;
  // With no config file, the failure message quotes the default shortcut text.
  taken.shortcuts().register_error = "BadAccess";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(taken));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "zolt tray: could not register \"CmdOrCtrl+Shift+N\" (already taken?): BadAccess\n");
  EXPECT_EQ(taken.log().back(), "listen deep-link://new-url");
}

TEST_F(SetupApp, HiddenStartShowsNothingBeforeTheTray) {
  app_.set_args({"zolt-tray", "--hidden"});
  ASSERT_TRUE(run());
  // A hidden start skips show, focus and the shown event, so the tray is the first logged step.
  EXPECT_EQ(app_.log().front(), "tray.build zolt-tray");
}

}  // namespace
}  // namespace zolt::shell

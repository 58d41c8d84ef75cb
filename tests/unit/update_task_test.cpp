/*
 * Drives the background update task and the panel-hiding path with a fake application, a scripted
 * updater and captured stderr. Each cycle of update_loop builds an updater through the app's
 * factory, checks and installs, then calls a wait callback supplied by the test; throwing StopLoop
 * from that callback ends the loop. After an install the task either announces the update to a
 * visible panel or restarts at once, and hide_panel restarts later when the shared UpdateReady
 * flag is set. The tests require exactly one restart however the two race, seen as a thrown
 * Restarted and a "restart" log entry.
 */
#include "shell/panel_window.hpp"
#include "shell/setup.hpp"
#include "shell/state.hpp"
#include "shell/update_task.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zolt::shell {
namespace {

using platform::UpdateInfo;
using testing::FakeApp;
using testing::Restarted;

// Everything written to fd 2 while it lives.
class StderrCapture {
 public:
  // stderr is flushed before fd 2 is redirected so earlier buffered text goes to the real stderr;
  // saved_ holds a duplicate of the original fd 2.
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  // fd 2 is restored first, so later writes go to the real stderr; the rewind is needed because
  // the captured writes left the file position at the end.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  // saved_ becomes -1 after the first call, so the destructor's call after text() does nothing.
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

struct ScriptedUpdater : platform::Updater {
  // By default no update is offered and installing succeeds; calls must be pointed at a vector
  // before either method runs.
  Result<std::optional<UpdateInfo>> check = std::nullopt;
  Status install;
  std::vector<std::string>* calls = nullptr;

  Result<std::optional<UpdateInfo>> check_for_update() override {
    calls->push_back("check");
    return check;
  }
  Status install_update(const UpdateInfo& update) override {
    calls->push_back("install " + update.version);
    return install;
  }
};

// Thrown from the wait callback to leave update_loop, which lets it reach the test.
struct StopLoop {};

class UpdateTask : public ::testing::Test {
 protected:
  // A restart sets ZOLT_TRAY_HIDDEN to "1", so each test starts with it unset. The factory copies
  // scripted on every build, so later changes reach only the next build, and a set build_error
  // fails the build instead.
  void SetUp() override {
    ::unsetenv("ZOLT_TRAY_HIDDEN");
    ASSERT_TRUE(app.state().manage(zolt_tray::kUpdateReadyType, ready));
    app.updater_factory = [this]() -> Result<std::unique_ptr<platform::Updater>> {
      calls.push_back("build");
      if (build_error) return fail(*build_error);
      auto updater = std::make_unique<ScriptedUpdater>(scripted);
      updater->calls = &calls;
      return updater;
    };
  }
  void TearDown() override { ::unsetenv("ZOLT_TRAY_HIDDEN"); }

  // Runs the loop until it ends or has waited `cycles` times.
  void run(int cycles) {
    update_loop(app, [&](std::chrono::seconds d) {
      waits.push_back(d);
      if (static_cast<int>(waits.size()) == cycles) throw StopLoop{};
    });
  }

  void offer_update() { scripted.check = UpdateInfo{"0.3.0", "https://h/p", "sig", std::nullopt, std::nullopt}; }

  bool logged(std::string_view entry) { return std::ranges::find(app.log(), entry) != app.log().end(); }

  FakeApp app;
  std::shared_ptr<zolt_tray::UpdateReady> ready = std::make_shared<zolt_tray::UpdateReady>();
  ScriptedUpdater scripted;
  std::optional<std::string> build_error;
  std::vector<std::string> calls;
  std::vector<std::chrono::seconds> waits;
};

TEST_F(UpdateTask, EachFailureWritesItsLineAndWaitsForTheNextCycle) {
  struct Case {
    std::optional<std::string> build_error;
    Result<std::optional<UpdateInfo>> check;
    Status install;
    std::string line;
  };
  const UpdateInfo update{"0.3.0", "https://h/p", "sig", std::nullopt, std::nullopt};
  // The cases fail at the build, fail at the check, find no update (writing nothing), and fail at
  // the install; with run(2) each line appears twice, each cycle waits 21600 seconds and a fresh
  // updater is built.
  const Case cases[] = {
      {"bad key", std::nullopt, {}, "zolt updater: configuration failed: bad key\n"},
      {std::nullopt, fail("Could not resolve host: h"), {}, "zolt updater: check failed: Could not resolve host: h\n"},
      {std::nullopt, std::nullopt, {}, ""},
      {std::nullopt, update, fail("bad signature"),
       "zolt updater: installing 0.3.0\nzolt updater: install failed: bad signature\n"},
  };
  for (const auto& c : cases) {
    build_error = c.build_error;
    scripted.check = c.check;
    scripted.install = c.install;
    calls.clear();
    waits.clear();
    StderrCapture err;
    EXPECT_THROW(run(2), StopLoop);
    EXPECT_EQ(err.text(), c.line + c.line);
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(21600), std::chrono::seconds(21600)}));
    EXPECT_EQ(calls.front(), "build");
    EXPECT_EQ(std::ranges::count(calls, "build"), 2) << "a new updater every cycle";
  }
  EXPECT_FALSE(ready->value.load());
  EXPECT_FALSE(logged("restart"));
  EXPECT_EQ(std::ranges::count_if(app.log(), [](const std::string& e) { return e.starts_with("emit"); }), 0);
}

TEST_F(UpdateTask, InstalledWhileThePanelIsVisibleTellsThePagesAndEnds) {
  offer_update();
  app.window().visible = true;
  StderrCapture err;
  // With the panel visible the loop ends after announcing the update, so run(1) returns without
  // waiting.
  run(1);
  EXPECT_EQ(err.text(), "zolt updater: installing 0.3.0\n");
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(calls, (std::vector<std::string>{"build", "check", "install 0.3.0"}));
  EXPECT_TRUE(ready->value.load());
  EXPECT_TRUE(logged(R"(emit zolt:update-ready "0.3.0")"));
  EXPECT_FALSE(logged("restart"));
  EXPECT_EQ(std::getenv("ZOLT_TRAY_HIDDEN"), nullptr);

  // The next hiding restarts into the update.
  StderrCapture hide_err;
  // The flag set by the install makes this hide clear it, set ZOLT_TRAY_HIDDEN to "1" and restart.
  EXPECT_THROW(hide_panel(app), Restarted);
  EXPECT_EQ(hide_err.text(), "zolt updater: window hidden — restarting into the downloaded update\n");
  EXPECT_EQ(app.log().back(), "restart");
  EXPECT_FALSE(ready->value.load());
  EXPECT_STREQ(std::getenv("ZOLT_TRAY_HIDDEN"), "1");
}

TEST_F(UpdateTask, InstalledWhileThePanelCountsAsHiddenRestartsAtOnce) {
  struct Case {
    const char* name;
    bool has_window, visible;
    std::optional<std::string> query_error;
  };
  // A hidden panel, an app without a window and a failing visibility query all count as hidden;
  // the wait callback would throw StopLoop, so a Restarted shows the task restarted before any
  // wait.
  for (const Case& c : {Case{"hidden", true, false, std::nullopt}, Case{"no window", false, true, std::nullopt},
                        Case{"failing query", true, true, "window gone"}}) {
    FakeApp fresh;
    auto flag = std::make_shared<zolt_tray::UpdateReady>();
    ASSERT_TRUE(fresh.state().manage(zolt_tray::kUpdateReadyType, flag));
    fresh.has_window = c.has_window;
    fresh.window().visible = c.visible;
    fresh.window().query_error = c.query_error;
    offer_update();
    fresh.updater_factory = [&]() -> Result<std::unique_ptr<platform::Updater>> {
      auto updater = std::make_unique<ScriptedUpdater>(scripted);
      updater->calls = &calls;
      return updater;
    };
    ::unsetenv("ZOLT_TRAY_HIDDEN");
    EXPECT_THROW(update_loop(fresh, [](std::chrono::seconds) { throw StopLoop{}; }), Restarted) << c.name;
    EXPECT_FALSE(flag->value.load()) << c.name;
    EXPECT_STREQ(std::getenv("ZOLT_TRAY_HIDDEN"), "1") << c.name;
    EXPECT_EQ(std::ranges::count(fresh.log(), "restart"), 1) << c.name;
    EXPECT_TRUE(std::ranges::none_of(fresh.log(), [](const std::string& e) { return e.starts_with("emit"); })) << c.name;
  }
}

// bare manages no UpdateReady, and the task then restarts instead of waiting.
TEST_F(UpdateTask, AMissingFlagCountsAsSet) {
  FakeApp bare;
  offer_update();
  bare.updater_factory = [&]() -> Result<std::unique_ptr<platform::Updater>> {
    auto updater = std::make_unique<ScriptedUpdater>(scripted);
    updater->calls = &calls;
    return updater;
  };
  EXPECT_THROW(update_loop(bare, [](std::chrono::seconds) { throw StopLoop{}; }), Restarted);
}

// A hiding of the panel on the main thread lands between the store and the exchange.
class HideDuringQueryApp : public FakeApp {
 public:
  // std::exchange limits this to the first lookup; the thread is joined, so the hide has restarted
  // before the task goes on.
  platform::Window* get_window(std::string_view label) override {
    if (std::exchange(hide_next_lookup, false)) {
      std::thread main_thread([this] { EXPECT_THROW(hide_panel(*this), Restarted); });
      main_thread.join();
    }
    return FakeApp::get_window(label);
  }
  bool hide_next_lookup = false;
};

TEST_F(UpdateTask, AHidingThatTakesTheFlagIsTheOnlyRestart) {
  HideDuringQueryApp racing;
  auto flag = std::make_shared<zolt_tray::UpdateReady>();
  ASSERT_TRUE(racing.state().manage(zolt_tray::kUpdateReadyType, flag));
  racing.window().visible = true;
  racing.hide_next_lookup = true;
  offer_update();
  racing.updater_factory = [&]() -> Result<std::unique_ptr<platform::Updater>> {
    auto updater = std::make_unique<ScriptedUpdater>(scripted);
    updater->calls = &calls;
    return updater;
  };
  StderrCapture err;
  // Not wrapped in EXPECT_THROW: the hide took the flag, so the task must neither restart nor
  // wait, since a wait would throw StopLoop.
  update_loop(racing, [](std::chrono::seconds) { throw StopLoop{}; });
  EXPECT_EQ(err.text(),
            "zolt updater: installing 0.3.0\nzolt updater: window hidden — restarting into the downloaded update\n");
  EXPECT_EQ(std::ranges::count(racing.log(), "restart"), 1);
  EXPECT_TRUE(std::ranges::find(racing.log(), R"(emit zolt:update-ready "0.3.0")") != racing.log().end());
  EXPECT_FALSE(flag->value.load());
}

// Each round races a fresh task against up to 50 hides that stop at their first restart; any
// interleaving must log one restart.
TEST_F(UpdateTask, RacingHidesAndTaskRestartExactlyOnce) {
  offer_update();
  for (int round = 0; round < 300; ++round) {
    FakeApp shared;
    shared.has_window = false;  // both sides then touch only the flag and the locked log
    auto flag = std::make_shared<zolt_tray::UpdateReady>();
    ASSERT_TRUE(shared.state().manage(zolt_tray::kUpdateReadyType, flag));
    std::vector<std::string> task_calls;
    shared.updater_factory = [&]() -> Result<std::unique_ptr<platform::Updater>> {
      auto updater = std::make_unique<ScriptedUpdater>(scripted);
      updater->calls = &task_calls;
      return updater;
    };
    StderrCapture err;
    std::thread task([&] {
      try {
        update_loop(shared, [](std::chrono::seconds) { throw StopLoop{}; });
      } catch (const Restarted&) {
      }
    });
    std::thread hider([&] {
      for (int i = 0; i < 50; ++i) {
        try {
          hide_panel(shared);
        } catch (const Restarted&) {
          return;
        }
      }
    });
    task.join();
    hider.join();
    // A hide that came first found the flag clear; the task then restarted itself.
    ASSERT_EQ(std::ranges::count(shared.log(), "restart"), 1) << "round " << round;
  }
}

TEST(SetupHook, StartsTheUpdateTask) {
  FakeApp app;
  // Queued instead of run, the task can get its factory replaced before it runs.
  app.defer_async_tasks = true;
  ASSERT_TRUE(setup_app(app));
  ASSERT_EQ(app.deferred_async_tasks.size(), 1u);
  // An update installed while the panel is shown ends the task without a wait.
  std::vector<std::string> calls;
  // This factory records no "build", so calls holds only the check and the install.
  app.updater_factory = [&]() -> Result<std::unique_ptr<platform::Updater>> {
    auto updater = std::make_unique<ScriptedUpdater>();
    updater->calls = &calls;
    updater->check = UpdateInfo{"1.0.0", "https://h/p", "sig", std::nullopt, std::nullopt};
    return updater;
  };
  StderrCapture err;
  app.deferred_async_tasks.front()();
  EXPECT_EQ(calls, (std::vector<std::string>{"check", "install 1.0.0"}));
  EXPECT_EQ(app.log().back(), R"(emit zolt:update-ready "1.0.0")");
}

}  // namespace
}  // namespace zolt::shell

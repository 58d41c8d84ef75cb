/*
 * Stands in for the desktop shell with in-memory fakes of the platform interfaces, so shell code
 * can run with no display. FakeApp owns one log vector and hands a reference to it to the window,
 * tray and shortcut fakes, so calls on any of them land in a single ordered record. Each facility
 * has optional error strings: when one is set, the call is still logged but returns fail(...) and
 * leaves the fake's state as it was. Presence flags decide whether lookups return a fake or
 * nullptr. build_tray_icon and add_shortcut_facility turn their flags on, so tray and shortcut
 * lookups only succeed after those calls.
 */
#pragma once
// A recording stand-in for the shell: every call the system's code makes lands in log(),
// and each facility can be told to fail.
#include "platform/platform.hpp"

#include <map>
#include <mutex>
#include <thread>

namespace zolt::testing {

class FakeWindow : public platform::Window {
 public:
  explicit FakeWindow(std::vector<std::string>& log) : log_(log) {}
  // The lambda passed to act runs only when no error is set, so a failing show leaves visible
  // untouched.
  Status show() override { return act("window.show", show_error, [&] { visible = true; }); }
  Status focus() override { return act("window.focus", focus_error, [&] { focused = true; }); }
  // Hiding clears focus as well, so afterwards both queries report false.
  Status hide() override {
    return act("window.hide", hide_error, [&] {
      visible = false;
      focused = false;
    });
  }
  // Queries are not logged; query_error makes both queries fail alike.
  Result<bool> is_visible() override {
    if (query_error) return fail(*query_error);
    return visible;
  }
  Result<bool> is_focused() override {
    if (query_error) return fail(*query_error);
    return focused;
  }

  bool visible = false, focused = false;
  std::optional<std::string> show_error, focus_error, hide_error, query_error;

 private:
  // Logs before checking the error, so an attempt that fails still shows in the log. The state
  // change runs only on success.
  template <class F>
  Status act(const char* what, const std::optional<std::string>& error, F change) {
    log_.push_back(what);
    if (error) return fail(*error);
    change();
    return {};
  }
  std::vector<std::string>& log_;
};

class FakeTray : public platform::TrayIcon {
 public:
  explicit FakeTray(std::vector<std::string>& log) : log_(log) {}
  // The menu is replaced only on success; a failed call keeps the menu from build_tray_icon or an
  // earlier set.
  Status set_menu(platform::Menu m) override {
    log_.push_back("tray.set_menu");
    if (menu_error) return fail(*menu_error);
    menu = std::move(m);
    return {};
  }
  Status set_tooltip(std::string t) override {
    // The text is part of the log entry, so a test can assert the exact tooltip that was
    // requested, e.g. "tray.set_tooltip Idle".
    log_.push_back("tray.set_tooltip " + t);
    if (tooltip_error) return fail(*tooltip_error);
    tooltip = std::move(t);
    return {};
  }
  platform::TrayIconSpec spec;
  platform::Menu menu;
  std::string tooltip;
  std::optional<std::string> menu_error, tooltip_error;

 private:
  std::vector<std::string>& log_;
};

class FakeShortcuts : public platform::ShortcutFacility {
 public:
  explicit FakeShortcuts(std::vector<std::string>& log) : log_(log) {}
  Status register_shortcut(const platform::Accelerator& a) override {
    log_.push_back("shortcut.register " + a.key);
    if (register_error) return fail(*register_error);
    // Only the latest accelerator is kept; the log keeps every attempt, including failed ones.
    registered = a;
    return {};
  }
  std::optional<platform::Accelerator> registered;
  std::optional<std::string> register_error;
  // Filled by FakeApp::add_shortcut_facility, not by this class.
  platform::ShortcutHandler handler;

 private:
  std::vector<std::string>& log_;
};

class FakeDeepLinks : public platform::DeepLinks {
 public:
  std::vector<std::string> get_current_links() const override { return current; }
  // Nothing is logged, and forwarding does nothing unless a test installs forward_hook.
  void forward(platform::App& app, const std::vector<std::string>& args) override {
    if (forward_hook) forward_hook(app, args);
  }
  std::vector<std::string> current;
  std::function<void(platform::App&, const std::vector<std::string>&)> forward_hook;
};

// Thrown by restart_process so a test can see the restart without the process ending.
struct Restarted {};

class FakeApp : public platform::App {
 public:
  // log_ is declared before window_, tray_ and shortcuts_, so it is constructed first and the
  // references handed to them are valid.
  FakeApp() : window_(log_), tray_(log_), shortcuts_(log_) {}

  const platform::Config& config() const override { return config_; }
  const std::vector<std::string>& args() const override { return args_; }
  platform::StateRegistry& state() override { return state_; }

  platform::Window* get_window(std::string_view label) override {
    // Only the label "main" resolves, and only while has_window is true.
    return has_window && label == "main" ? &window_ : nullptr;
  }

  Status emit_event(std::string_view name, const Json& payload) override {
    // The recursive mutex lets a listener call emit_event again on the same thread without
    // deadlocking. Listeners for the name run in the order they were added. When emit_error is
    // set, the emission is logged but no listener runs.
    std::lock_guard g(mutex_);
    log_.push_back("emit " + std::string(name) + " " + payload.dump());
    if (emit_error) return fail(*emit_error);
    if (auto it = listeners_.find(std::string(name)); it != listeners_.end())
      for (auto& l : it->second) l(*this, payload);
    return {};
  }
  void listen_event(std::string name, platform::EventListener listener) override {
    log_.push_back("listen " + name);
    listeners_[name].push_back(std::move(listener));
  }

  Result<platform::MenuItem> create_menu_item(std::string id, std::string label, bool enabled) override {
    // Fails only for the item whose id equals menu_item_error_id, which is dereferenced here, so a
    // test sets both fields together.
    if (menu_item_error && *menu_item_error_id == id) return fail(*menu_item_error);
    return platform::MenuItem{std::move(id), std::move(label), enabled, false};
  }
  // Separators are marked by the last flag being true, with an empty id and label; create_menu
  // returns the items as they are.
  Result<platform::MenuItem> create_menu_separator() override { return platform::MenuItem{"", "", true, true}; }
  Result<platform::Menu> create_menu(std::vector<platform::MenuItem> items) override { return items; }
  Result<platform::Image> image_from_png(std::span<const std::uint8_t> png) override {
    if (image_error) return fail(*image_error);
    // Nothing is decoded: the image is built from 32, 32 and a copy of the input bytes, whatever
    // they hold.
    return platform::Image{32, 32, std::vector<std::uint8_t>(png.begin(), png.end())};
  }
  Status build_tray_icon(platform::TrayIconSpec spec) override {
    log_.push_back("tray.build " + spec.id);
    if (tray_error) return fail(*tray_error);
    // Menu and tooltip are copied from the spec, so the tray starts with them before any set_menu
    // or set_tooltip call.
    tray_.spec = spec;
    tray_.menu = spec.menu;
    tray_.tooltip = spec.tooltip;
    has_tray = true;
    return {};
  }
  platform::TrayIcon* find_tray_icon(std::string_view id) override {
    return has_tray && id == tray_.spec.id ? &tray_ : nullptr;
  }

  Result<platform::ShortcutFacility*> add_shortcut_facility(platform::ShortcutHandler handler) override {
    log_.push_back("shortcut.add");
    if (shortcut_facility_error) return fail(*shortcut_facility_error);
    shortcuts_.handler = std::move(handler);
    has_shortcuts = true;
    return &shortcuts_;
  }
  platform::DeepLinks* deep_links() override { return has_deep_links ? &deep_links_ : nullptr; }
  Result<std::unique_ptr<platform::Updater>> build_updater() override {
    // Each call asks the factory for a new updater; with no factory installed, the call fails.
    if (!updater_factory) return fail("no updater in this test");
    return updater_factory();
  }

  void exit_app(int code) override { log_.push_back("exit " + std::to_string(code)); }
  [[noreturn]] void restart_process() override {
    {
      // The lock is released before throwing. The throw means the caller's code after
      // restart_process never runs, just as after a real restart.
      std::lock_guard g(mutex_);
      log_.push_back("restart");
    }
    throw Restarted{};
  }

  void spawn_async_task(std::function<void()> task) override {
    // When deferred, the test decides when, and whether, each queued task runs.
    if (defer_async_tasks)
      deferred_async_tasks.push_back(std::move(task));
    else
      task();
  }
  // Ids count up from 1 per call: the first task gets 1, the second 2.
  void spawn_blocking_task(std::function<void(std::uint64_t)> task) override { task(++task_ids_); }
  // Work runs inline and the caller is always reported as on the main thread, so cross-thread
  // paths behave as same-thread ones here.
  void run_on_main(std::function<void()> work) override { work(); }
  bool on_main_thread() const override { return true; }

  std::vector<std::string>& log() { return log_; }
  FakeWindow& window() { return window_; }
  FakeTray& tray() { return tray_; }
  FakeShortcuts& shortcuts() { return shortcuts_; }
  FakeDeepLinks& links() { return deep_links_; }
  platform::Config& mutable_config() { return config_; }
  void set_args(std::vector<std::string> a) { args_ = std::move(a); }

  // Defaults: a main window and deep links exist, while the tray and shortcuts are absent until
  // built or added.
  bool has_window = true, has_tray = false, has_shortcuts = false, has_deep_links = true;
  std::optional<std::string> emit_error, tray_error, image_error, shortcut_facility_error;
  std::optional<std::string> menu_item_error, menu_item_error_id;
  std::function<Result<std::unique_ptr<platform::Updater>>()> updater_factory;
  // Long-running tasks (the update loop) are kept here instead of run inline.
  bool defer_async_tasks = false;
  std::vector<std::function<void()>> deferred_async_tasks;

 private:
  std::recursive_mutex mutex_;  // listeners may emit from inside an emission
  std::vector<std::string> log_;
  platform::Config config_;
  std::vector<std::string> args_{"zolt-tray"};
  platform::StateRegistry state_;
  std::map<std::string, std::vector<platform::EventListener>> listeners_;
  FakeWindow window_;
  FakeTray tray_;
  FakeShortcuts shortcuts_;
  FakeDeepLinks deep_links_;
  std::uint64_t task_ids_ = 0;
};

}  // namespace zolt::testing

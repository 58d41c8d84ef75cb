// The application shell on GTK: single instance through GApplication, the event loop, the panel
// window, events, shared state, thread pools, exit and restart.
#include "platform/allocator.hpp"
#include "platform/deep_link.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/tray_sni.hpp"
#include "platform/linux/web_view.hpp"
#include "platform/linux/x11_shortcut.hpp"
#include "platform/png.hpp"
#include "platform/thread_pool.hpp"
#include "platform/updater/replace_file.hpp"
#include "platform/updater/updater.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

namespace zolt::platform {

namespace gtk {
namespace {

// readlink does not NUL-terminate, so the string is built from the returned length n. One byte of
// the buffer is left spare. A failed call (n of -1) or an empty result gives an empty path.
std::string executable_path() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The icon must hold width*height*4 RGBA bytes. They are read as 8-bit RGB with alpha, and each
// row is width*4 bytes long, so a 32-pixel-wide icon has rows of 128 bytes. The pixbuf takes its
// own reference to the GBytes, so the local reference is dropped at once.
void set_default_window_icon(const Image& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf.get());
}

// Ended by the session (logout, kill): an update being downloaded leaves no partial file, and the
// signal then ends the process as it would have without this handler.
void remove_downloads_then_end(int signal) {
  // SA_RESETHAND has already put back the default action when this runs, so raising the same
  // signal again ends the process with it instead of re-entering this handler.
  updater::remove_unfinished_replacements();
  ::raise(signal);
}

// A handler is installed only where the current action is the default one. A signal whose current
// action cannot be read is left alone as well.
void remove_downloads_on_termination_signals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    // One the starter chose to ignore stays ignored.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_downloads_then_end;
    sigemptyset(&action.sa_mask);
    // The handler runs once: on entry the action returns to SIG_DFL, which is what lets the
    // re-raise inside the handler end the process.
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

// The callbacks collected by the builder, copied into the app at first launch. Any of them may be
// empty; second_instance and setup are checked before they are called.
struct Handlers {
  SecondInstanceHandler second_instance;
  InvokeHandler invoke;
  SetupHook setup;
  WindowEventHandler window_event;
};

// The App handed to every handler. It is made on the loop's thread inside the command-line
// callback, which is why main_thread_ records that thread. It lives until the process calls _exit.
class ShellApp final : public App {
 public:
  // deep_links_ is built from the member args_, not from the moved-from parameter. This depends on
  // args_ being declared before deep_links_.
  ShellApp(GApplication* application, const Config& config, std::vector<std::string> args, StateRegistry state,
           Handlers handlers)
      : application_(application),
        config_(config),
        args_(std::move(args)),
        state_(std::move(state)),
        handlers_(std::move(handlers)),
        executable_(executable_path()),
        main_thread_(std::this_thread::get_id()),
        deep_links_(make_deep_links(config.deep_link_schemes, args_)) {}

  // The window "main", then the set-up hook; either failing stops the program.
  Status start() {
    // A download cut short by an end this process could not see (a crash, SIGKILL) left a file.
    updater::remove_stale_replacements(executable_);
    // The handlers are installed before any window, tray or task exists.
    remove_downloads_on_termination_signals();
    // This is set before the panel is created, so the window takes it as its default icon.
    set_default_window_icon(config_.window_icon);
    // The panel gets this app plus the invoke and window-event handlers. A failure here ends start
    // with the panel's error.
    auto panel = PanelWindow::create(config_, {this, handlers_.invoke, handlers_.window_event});
    if (!panel) return fail(panel.error());
    panel_ = std::move(*panel);
    // The hook runs only after panel_ is stored, so it can already reach window "main" through
    // get_window.
    if (handlers_.setup)
      if (auto s = handlers_.setup(*this); !s) return fail("error encountered during setup hook: " + s.error());
    return {};
  }

  // These are the arguments and working folder of a later launch forwarded over the bus. They are
  // dropped when no single-instance handler was given.
  void second_launch(std::vector<std::string> args, std::string cwd) {
    if (handlers_.second_instance) handlers_.second_instance(*this, std::move(args), std::move(cwd));
  }

  int exit_code() const { return exit_code_; }

  // Once the loop has ended: the desktop sees the window and the tray go at once, and no task
  // starts any more. A task still running keeps the application in use, so nothing is destroyed.
  void withdraw() {
    // The result of hide is ignored. The flush then sends the hide request to the display now,
    // because the process ends with _exit and never returns to the loop.
    if (panel_) (void)panel_->hide();
    gdk_display_flush(gdk_display_get_default());
    // Destroying each tray withdraws it from the bus. Stopping both pools keeps new tasks from
    // starting.
    trays_.clear();
    workers_.stop();
    blocking_.stop();
  }

  const Config& config() const override { return config_; }
  const std::vector<std::string>& args() const override { return args_; }
  StateRegistry& state() override { return state_; }

  // There is only one window. A label other than the panel's, or a call before start has stored
  // the panel, gives nullptr.
  Window* get_window(std::string_view label) override {
    return panel_ && panel_->label() == label ? panel_.get() : nullptr;
  }

  // The name is copied into a std::string before queuing, because the string_view may not outlive
  // this call. The payload is copied into the closure too. On the loop's thread the event is
  // dispatched before this returns.
  Status emit_event(std::string_view name, const Json& payload) override {
    if (!is_event_name(name)) return fail("invalid event name " + Json(std::string(name)).dump());
    if (on_main_thread()) {
      dispatch_event(std::string(name), payload);
    } else {
      run_on_main([this, n = std::string(name), payload] { dispatch_event(n, payload); });
    }
    return {};
  }

  // Listeners for one name build up in registration order and are called in that order.
  // Registering the same listener twice makes it run twice.
  void listen_event(std::string name, EventListener listener) override {
    listeners_[std::move(name)].push_back(std::move(listener));
  }

  // Menu items are plain values and creation never fails here. A separator has an empty id and
  // label.
  Result<MenuItem> create_menu_item(std::string id, std::string label, bool enabled) override {
    return MenuItem{std::move(id), std::move(label), enabled, false};
  }
  Result<MenuItem> create_menu_separator() override { return MenuItem{"", "", true, true}; }
  Result<Menu> create_menu(std::vector<MenuItem> items) override { return items; }
  Result<Image> image_from_png(std::span<const std::uint8_t> png) override { return decode_png(png); }
  // The id is copied first because spec is moved into the tray. A tray already stored under the
  // same id is replaced and destroyed.
  Status build_tray_icon(TrayIconSpec spec) override {
    std::string id = spec.id;
    auto tray = create_sni_tray(*this, std::move(spec));
    if (!tray) return fail(tray.error());
    trays_[id] = std::move(*tray);
    return {};
  }
  // std::less<> allows lookup by string_view without building a temporary string.
  TrayIcon* find_tray_icon(std::string_view id) override {
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second.get();
  }
  // A second call replaces the facility made by the first. The returned pointer stays owned by the
  // app.
  Result<ShortcutFacility*> add_shortcut_facility(ShortcutHandler handler) override {
    auto f = create_x11_shortcuts(*this, std::move(handler));
    if (!f) return fail(f.error());
    shortcuts_ = std::move(*f);
    return shortcuts_.get();
  }
  DeepLinks* deep_links() override { return deep_links_.get(); }
  // Each call makes a new updater from the configuration and the path of the running executable.
  Result<std::unique_ptr<Updater>> build_updater() override {
    return updater::make_updater(config_.updater, config_.version, executable_);
  }

  // Through run_on_main, exit_code_ is written on the loop's thread. Quitting makes
  // g_application_run return in build_and_run, which then withdraws and ends the process with this
  // code.
  void exit_app(int code) override {
    run_on_main([this, code] {
      exit_code_ = code;
      g_application_quit(application_);
    });
  }

  // From another thread, the restart is posted to the loop and this thread waits in pause() until
  // restart_now ends the process with _exit.
  [[noreturn]] void restart_process() override {
    if (!on_main_thread()) {
      run_on_main([this] { restart_process(); });
      while (true) pause();
    }
    restart_now();
  }

  void spawn_async_task(std::function<void()> task) override { workers_.submit(std::move(task)); }
  // Ids start at 1. The atomic increment gives concurrent callers distinct ids.
  void spawn_blocking_task(std::function<void(std::uint64_t)> task) override {
    const std::uint64_t id = ++task_ids_;
    blocking_.submit([id, task = std::move(task)] { task(id); });
  }
  // Ownership of the function passes to GLib through release(). The destroy notify deletes it
  // after its single run, since the source returns G_SOURCE_REMOVE. With the default context owned
  // by the calling thread, GLib runs the function at once instead of queuing it.
  void run_on_main(std::function<void()> work) override {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer p) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(p)); });
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

 private:
  // Listeners run first, then the page gets the event. The loop walks a copy, because a listener
  // that adds listeners for this name would otherwise invalidate the iteration. Listeners added
  // that way are not called for the current event.
  void dispatch_event(const std::string& name, const Json& payload) {
    if (auto it = listeners_.find(name); it != listeners_.end()) {
      const auto listeners = it->second;  // a listener may add listeners
      for (const auto& listener : listeners) listener(*this, payload);
    }
    if (panel_) panel_->deliver_event(name, payload);
  }

  // The new process must find neither our bus name nor our key grab: give the name back
  // now, and let the child wait for this process to be gone before it runs.
  [[noreturn]] void restart_now() {
    // The name is released with a 2-second timeout. Any error or reply is discarded, and the
    // restart goes ahead either way.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application_)) {
      GErrorPtr error;
      GError* raw = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", config_.identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw);
      error.reset(raw);
      if (reply) g_variant_unref(reply);
    }
    // argv points into args_ and ends with a null entry, as execv requires. The program run is
    // executable_, whatever args_[0] says.
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Neither execv nor _exit writes out stdio buffers, so pending output is flushed before the
    // fork.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    // The child polls every 5 ms until its parent changes, which happens once this process has
    // ended and the child has been reparented.
    if (child == 0) {
      // Libraries open descriptors without close-on-exec; the new program gets only 0 to 2.
      close_range(3, ~0U, 0);
      while (getppid() == parent) usleep(5000);
      execv(executable_.c_str(), argv.data());
      _exit(127);
    }
    // The parent ends at once with status 0, without running destructors or exit handlers.
    _exit(0);
  }

  GApplication* application_;
  // This is a reference: the Config passed to build_and_run must outlive the app.
  const Config& config_;
  std::vector<std::string> args_;
  StateRegistry state_;
  Handlers handlers_;
  std::string executable_;
  std::thread::id main_thread_;
  std::unique_ptr<DeepLinks> deep_links_;
  std::unique_ptr<PanelWindow> panel_;
  std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> trays_;
  std::unique_ptr<ShortcutFacility> shortcuts_;
  std::map<std::string, std::vector<EventListener>, std::less<>> listeners_;
  GrowingPool workers_;
  GrowingPool blocking_;
  std::atomic<std::uint64_t> task_ids_{0};
  int exit_code_ = 0;
};

// GApplication's own option parsing would act on "--gapplication-service" and drop a "--"; this
// subclass hands every launch's command line on exactly as given.
struct ZoltApplication {
  // GObject needs the parent instance and class as the first member of each struct.
  GApplication parent_instance;
};
struct ZoltApplicationClass {
  GApplicationClass parent_class;
};
// This generates zolt_application_get_type and expects the class_init and init functions defined
// below.
G_DEFINE_TYPE(ZoltApplication, zolt_application, G_TYPE_APPLICATION)

gboolean pass_command_line_on(GApplication*, gchar***, int*) { return FALSE; }
// Returning FALSE from local_command_line leaves the command line unhandled locally. It then
// reaches the "command-line" signal, in this process or in the running instance.
void zolt_application_class_init(ZoltApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->local_command_line = pass_command_line_on;
}
void zolt_application_init(ZoltApplication*) {}

// GLib's argument array is copied into strings and then freed. argc bounds the copy.
std::vector<std::string> command_line_arguments(GApplicationCommandLine* command_line) {
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  return args;
}

// It collects handlers and state before the loop starts. deep_link and updater only return the
// builder.
class ShellBuilder final : public AppBuilder {
 public:
  ShellBuilder(int argc, char** argv) : argc_(argc), argv_(argv) {}

  AppBuilder& single_instance(SecondInstanceHandler handler) override {
    handlers_.second_instance = std::move(handler);
    return *this;
  }
  AppBuilder& deep_link() override { return *this; }
  AppBuilder& updater() override { return *this; }
  StateRegistry& state() override { return state_; }
  AppBuilder& invoke_handler(InvokeHandler handler) override {
    handlers_.invoke = std::move(handler);
    return *this;
  }
  AppBuilder& setup(SetupHook hook) override {
    handlers_.setup = std::move(hook);
    return *this;
  }
  AppBuilder& on_window_event(WindowEventHandler handler) override {
    handlers_.window_event = std::move(handler);
    return *this;
  }

  // The allocator is set up before any GLib object exists. Only a pointer to config is kept, so it
  // must live until the process ends. G_APPLICATION_HANDLES_COMMAND_LINE makes every launch arrive
  // through on_command_line.
  Result<int> build_and_run(const Config& config) override {
    set_up_allocator();
    config_ = &config;
    GObjectPtr<GApplication> application(G_APPLICATION(g_object_new(zolt_application_get_type(), "application-id",
                                                                     config.identifier.c_str(), "flags",
                                                                     G_APPLICATION_HANDLES_COMMAND_LINE, nullptr)));
    if (!application) return fail("cannot create the application");
    application_ = application.get();
    g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);

    GError* raw = nullptr;
    // Registration decides whether this process becomes the primary instance or a remote one.
    if (!g_application_register(application_, nullptr, &raw)) {
      GErrorPtr error(raw);
      return fail(std::string("cannot register the application: ") + (error ? error->message : "unknown error"));
    }
    // A running instance takes this launch's arguments and folder; this process just ends.
    if (g_application_get_is_remote(application_)) return g_application_run(application_, argc_, argv_);

    // GTK is started only in the primary instance, so a forwarded launch needs no display.
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return fail(std::string("cannot open display: ") + (display ? display : ""));
    }
    const int status = g_application_run(application_, argc_, argv_);
    // Without an app, the first launch never reached on_command_line, and the loop's status is
    // returned as is.
    if (!app_) return status;
    // Workers may be inside a task (a daemon exchange, the update task's wait): end the process
    // without waiting for them and without destroying what they use.
    app_->withdraw();
    // Replacement files are removed, output is flushed, and the process ends with the code given
    // to exit_app.
    updater::remove_unfinished_replacements();
    std::fflush(nullptr);
    _exit(app_->exit_code());
  }

 private:
  // A remote command line carries a later launch and is passed on with its working folder, or an
  // empty one. A local command line is this process's own first launch. Returning 0 gives the
  // launching side its exit status.
  static gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
    auto* builder = static_cast<ShellBuilder*>(self);
    auto args = command_line_arguments(command_line);
    if (g_application_command_line_get_is_remote(command_line)) {
      const gchar* cwd = g_application_command_line_get_cwd(command_line);
      if (builder->app_) builder->app_->second_launch(std::move(args), cwd ? cwd : "");
      return 0;
    }
    builder->first_launch(std::move(args));
    return 0;
  }

  // The hold keeps the application running after this callback returns. State is moved into the
  // app and the handlers are copied. A failed start prints the error and ends the process with
  // status 101.
  void first_launch(std::vector<std::string> args) {
    g_application_hold(application_);
    app_ = std::make_unique<ShellApp>(application_, *config_, std::move(args), std::move(state_), handlers_);
    if (auto started = app_->start(); !started) {
      write_stderr("Failed to setup app: " + started.error() + "\n");
      std::fflush(nullptr);
      _exit(101);
    }
  }

  int argc_;
  char** argv_;
  Handlers handlers_;
  StateRegistry state_;
  const Config* config_ = nullptr;
  GApplication* application_ = nullptr;
  std::unique_ptr<ShellApp> app_;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<AppBuilder> make_app_builder(int argc, char** argv) {
  return std::make_unique<gtk::ShellBuilder>(argc, argv);
}

}  // namespace zolt::platform

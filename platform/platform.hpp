#pragma once
// The operations the system's own code needs from the desktop shell and its facilities.
// config/, shell/ and bridge/ include only this header (and the portable helpers beside it);
// platform/linux/ implements it on GTK, WebKitGTK, D-Bus and X11. Unit tests implement App
// with a recording fake (tests/support/fake_app.hpp).
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace zolt {

using Json = nlohmann::ordered_json;
template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

namespace platform {

class App;

// ---- Configuration the shell is built from (values live in config/) ----

struct WindowConfig {
  std::string label, url, title;
  double width = 0, height = 0, min_width = 0, min_height = 0;
  bool center = false, visible = false;
  std::uint8_t background_rgba[4] = {0, 0, 0, 255};
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS manifest addresses
  std::string pubkey;                  // minisign public key file, base64
  std::string windows_install_mode;
  std::string ca_file;                 // extra trusted CA bundle; empty = system store
};

// The page store the shell serves to the web view.
class PageStore {
 public:
  virtual ~PageStore() = default;
  virtual void setup() const = 0;
  virtual std::optional<std::vector<std::uint8_t>> load_embedded_asset(std::string_view path) const = 0;
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_embedded_assets() const = 0;
  virtual std::vector<std::string_view> page_csp_hashes(std::string_view html_path) const = 0;
};

// A response for one web-view request, as the shell sends it.
struct ServedPage {
  std::string path;  // the table key that answered, e.g. "/index.html"
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  std::optional<std::string> content_security_policy;
};

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct Config {
  std::string product_name, version, identifier;
  std::string description;
  WindowConfig window;
  Image window_icon;  // the default icon of every window
  std::string csp;
  std::vector<std::string> deep_link_schemes;
  UpdaterSettings updater;
  const PageStore* pages = nullptr;
  // The shell's built-in page operations the pages may use, keyed "plugin:{group}|{operation}".
  std::function<bool(std::string_view key, std::string_view window_label, bool local_page)> capability_allows;
  // Answers one web-view request from the page store (never fails: the fallbacks end at index.html).
  std::function<std::optional<ServedPage>(std::string_view request_path)> serve;
};

// ---- Windows ----

class Window {
 public:
  virtual ~Window() = default;
  virtual Status show() = 0;
  virtual Status focus() = 0;
  virtual Status hide() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
};

class WindowEvent {
 public:
  enum class Kind { CloseRequested, Other };
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

// ---- Menus and the tray ----

struct MenuItem {
  std::string id;  // empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;
};
using Menu = std::vector<MenuItem>;

using MenuHandler = std::function<void(App&, const std::string& item_id)>;

struct TrayIconSpec {
  std::string id;
  Image icon;
  std::string tooltip;
  Menu menu;
  MenuHandler on_menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual Status set_menu(Menu menu) = 0;
  virtual Status set_tooltip(std::string tooltip) = 0;
};

// ---- Global shortcut ----

struct Accelerator {
  bool alt = false, control = false, shift = false, super = false;
  std::string key;  // canonical key name: "KeyN", "Digit0", "F9", "Backquote", "ArrowUp", "Numpad0", …
  bool operator==(const Accelerator&) const = default;
};

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(App&, const Accelerator&, ShortcutState)>;

class ShortcutFacility {
 public:
  virtual ~ShortcutFacility() = default;
  virtual Status register_shortcut(const Accelerator& shortcut) = 0;
};

// ---- Deep links ----

class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // The links taken from this process's own command line at start.
  virtual std::vector<std::string> get_current_links() const = 0;
  // A second launch's command line: when it is a link of a configured scheme, record it and
  // emit "deep-link://new-url" with a one-element array of its URL text.
  virtual void forward(App& app, const std::vector<std::string>& args) = 0;
};

// ---- Self-update ----

struct UpdateInfo {
  std::string version;
  std::string url;        // package address for this platform
  std::string signature;  // base64 of the whole .minisig text
  std::optional<std::string> notes, pub_date;
};

class Updater {
 public:
  virtual ~Updater() = default;
  virtual Result<std::optional<UpdateInfo>> check_for_update() = 0;
  virtual Status install_update(const UpdateInfo& update) = 0;
};

// ---- Page commands ----

// Answers one page command exactly once, from any thread; the shell delivers it on the main thread.
class Responder {
 public:
  using Answer = std::function<void(Result<Json>)>;
  Responder() = default;
  explicit Responder(Answer answer) : answer_(std::move(answer)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(Json value) { answer(std::move(value)); }
  void reject(std::string text) { answer(fail(std::move(text))); }
  void answer(Result<Json> result) {
    if (auto a = std::exchange(answer_, nullptr)) a(std::move(result));
  }

 private:
  Answer answer_;
};

using RawBytes = std::vector<std::uint8_t>;

struct Invocation {
  std::string command;
  std::variant<Json, RawBytes> payload;
  Responder responder;
};

// True when the name is one of the program's commands (the invocation is then answered);
// false leaves the answer to the shell ("Command {name} not found").
using InvokeHandler = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<Status(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using SecondInstanceHandler = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using EventListener = std::function<void(App&, const Json& payload)>;

// ---- Shared state ----

// One value per type, named by its full type name; present from before the build to the end.
class StateRegistry {
 public:
  template <class T>
  Status manage(std::string type_name, std::shared_ptr<T> value) {
    auto [it, inserted] = states_.try_emplace(typeid(T), Entry{type_name, std::move(value)});
    if (!inserted) return fail("state for type '" + type_name + "' is already being managed");
    return {};
  }
  template <class T>
  T* get() const {
    auto it = states_.find(typeid(T));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.value.get());
  }

 private:
  struct Entry {
    std::string type_name;
    std::shared_ptr<void> value;
  };
  std::unordered_map<std::type_index, Entry> states_;
};

// ---- The running application ----

class App {
 public:
  virtual ~App() = default;

  virtual const Config& config() const = 0;
  virtual const std::vector<std::string>& args() const = 0;  // program path first
  virtual StateRegistry& state() = 0;

  // Looked up by label on every call; no handle outlives the call that got it.
  virtual Window* get_window(std::string_view label) = 0;

  // To every page and every native listener; safe from any thread.
  virtual Status emit_event(std::string_view name, const Json& payload) = 0;
  virtual void listen_event(std::string name, EventListener listener) = 0;

  virtual Result<MenuItem> create_menu_item(std::string id, std::string label, bool enabled) = 0;
  virtual Result<MenuItem> create_menu_separator() = 0;
  virtual Result<Menu> create_menu(std::vector<MenuItem> items) = 0;
  virtual Result<Image> image_from_png(std::span<const std::uint8_t> png) = 0;
  virtual Status build_tray_icon(TrayIconSpec spec) = 0;
  virtual TrayIcon* find_tray_icon(std::string_view id) = 0;

  virtual Result<ShortcutFacility*> add_shortcut_facility(ShortcutHandler handler) = 0;
  virtual DeepLinks* deep_links() = 0;
  virtual Result<std::unique_ptr<Updater>> build_updater() = 0;

  // Posts an exit request with this code to the event loop.
  virtual void exit_app(int code) = 0;
  // Relaunches the same executable with the same arguments as the one running instance and
  // exits 0; from another thread the request is posted to the event loop and the caller waits.
  [[noreturn]] virtual void restart_process() = 0;

  // Threads: the async run time's workers, its blocking pool (grows with demand), the main loop.
  virtual void spawn_async_task(std::function<void()> task) = 0;
  virtual void spawn_blocking_task(std::function<void(std::uint64_t task_id)> task) = 0;
  virtual void run_on_main(std::function<void()> work) = 0;
  virtual bool on_main_thread() const = 0;
};

// Runs body on the blocking pool and hands its outcome to done (on the pool thread). An
// exception escaping body becomes the run time's text for a task that ended abnormally.
template <class T>
void spawn_blocking(App& app, std::function<Result<T>()> body, std::function<void(Result<T>)> done) {
  app.spawn_blocking_task([body = std::move(body), done = std::move(done)](std::uint64_t id) {
    Result<T> outcome = fail("task " + std::to_string(id) + " panicked");
    try {
      outcome = body();
    } catch (const std::exception& e) {
      outcome = fail("task " + std::to_string(id) + " panicked with message " + Json(std::string(e.what())).dump());
    } catch (...) {
    }
    done(std::move(outcome));
  });
}

// Runs work on the main thread and waits for its value (directly when already there).
template <class F>
auto call_on_main(App& app, F work) -> decltype(work()) {
  if (app.on_main_thread()) return work();
  using R = decltype(work());
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto value = std::make_shared<std::optional<R>>();
  app.run_on_main([=]() mutable {
    value->emplace(work());
    done->store(true);
    done->notify_all();
  });
  done->wait(false);
  return std::move(**value);
}

// ---- The application builder ----

class AppBuilder {
 public:
  virtual ~AppBuilder() = default;
  virtual AppBuilder& single_instance(SecondInstanceHandler on_second_instance) = 0;
  virtual AppBuilder& deep_link() = 0;
  virtual AppBuilder& updater() = 0;
  virtual StateRegistry& state() = 0;
  virtual AppBuilder& invoke_handler(InvokeHandler handler) = 0;
  virtual AppBuilder& setup(SetupHook hook) = 0;
  virtual AppBuilder& on_window_event(WindowEventHandler handler) = 0;
  // Builds and runs the event loop. A run ends the process inside the shell with the exit code
  // of whatever ended the loop; a hand-over to the running instance returns its exit code, a
  // failed build its error.
  virtual Result<int> build_and_run(const Config& config) = 0;
};

std::unique_ptr<AppBuilder> make_app_builder(int argc, char** argv);

// ---- Process, environment and files (portable) ----

// The variable's value when it is present and valid UTF-8.
std::optional<std::string> read_env(const char* name);
Status set_env(const char* name, const std::string& value);
// Appends one component; a separator is inserted unless base is empty or already ends with one.
std::string join_path(std::string_view base, std::string_view component);
// The whole file, which must be valid UTF-8; a larger file than max_bytes is refused unread.
Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes);
// True when the path's status (links followed) can be read.
bool path_exists(const std::string& path);
// One JSON value: only space, tab, LF and CR around it, no byte-order mark, arrays and objects
// nested no deeper than max_depth.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = std::numeric_limits<std::size_t>::max());
// One write of the whole text to standard error.
void write_stderr(std::string_view text);

// A child with stdin from /dev/null and stdout/stderr into pipes that are read and discarded;
// waits for it and gives its exit code.
Result<int> run_process_capture(const std::string& program, const std::vector<std::string>& args);
// A child with the program's own standard handles; waits for it and gives its exit code.
Result<int> run_process_inherit(const std::string& program, const std::vector<std::string>& args);
// A child that is not waited for (it is still reaped when it ends).
Status spawn_process(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
}  // namespace zolt

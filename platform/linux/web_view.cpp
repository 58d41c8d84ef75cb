#include "platform/linux/web_view.hpp"

#include "platform/json_text.hpp"
#include "platform/linux/x11_time.hpp"

#include <malloc.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace zolt::platform::gtk {

namespace {

// window.zoltShell, put into every page before its own scripts run:
//   invoke(name, args)     → Promise of the command's JSON answer; rejects with the error text
//   listen(event, handler) → Promise of an unlisten() function; handler(payload) per event
//   appVersion()           → Promise of the application version
// Names "plugin:{group}|{operation}" reach the shell's built-in operations.
constexpr const char* kShellScript = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.zolt;
  const listeners = new Map();
  const plainText = (e) => (e && typeof e.message === 'string' ? e.message : String(e));
  // A big answer, or one that lands after its message was handled, comes as an error naming the
  // kept text, which is then taken piece by piece until an empty one.
  const kept = '\u001freply ';
  const assemble = (reply, pieces) => channel.postMessage(JSON.stringify({ reply }))
    .then((piece) => (piece === '' ? pieces.join('') : (pieces.push(piece), assemble(reply, pieces))));
  const call = (cmd, args) => {
    const message = (args instanceof ArrayBuffer || ArrayBuffer.isView(args))
      ? { cmd, bytes: Array.from(new Uint8Array(args.buffer || args, args.byteOffset || 0, args.byteLength)) }
      : { cmd, payload: args === undefined ? {} : args };
    return channel.postMessage(JSON.stringify(message))
      .catch((e) => {
        const text = plainText(e);
        if (!text.startsWith(kept)) throw e;
        return assemble(Number(text.slice(kept.length)), []);
      })
      .then((answer) => JSON.parse(answer), (e) => { throw plainText(e); });
  };
  const listen = (event, handler) => call('plugin:event|listen', { event }).then(() => {
    const entry = (payload) => handler(payload);
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(entry);
    return () => {
      const set = listeners.get(event);
      if (!set || !set.delete(entry) || set.size) return;
      listeners.delete(event);
      call('plugin:event|unlisten', { event }).catch(() => {});
    };
  });
  const deliver = (event, payload) => {
    for (const entry of [...(listeners.get(event) || [])]) {
      try { entry(payload); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__zoltShellEvent', { value: deliver });
  Object.defineProperty(window, 'zoltShell', {
    value: Object.freeze({ invoke: (name, args) => call(String(name), args), listen, appVersion: () => call('plugin:app|version', {}) }),
    enumerable: true,
  });
})();
)JS";

constexpr std::size_t kReplyPiece = 256 * 1024;

// A list's drop-down is GTK's own window, not the page's, and the program's only menu: it is drawn on
// the page's inset ground in the frame of the page's inputs, the row under the pointer or the keys on
// its gold tint, not the theme's blue.
constexpr const char* kListCss =
    "menu { background-color: #120e08; color: #ece2cd; border: 1px solid #3b2f1c; }"
    "menu menuitem:hover { background-color: rgba(212, 169, 79, 0.12); color: #eec96f; }";

// Given the opening's number: the computed text colour of every row of the list that is opening, in
// the engine's row order, as JSON; empty when the focus is not on a list. The engine does not close
// the drop-down of a list that leaves the page, so the page posts the opening's number when it does.
constexpr const char* kOpenListScript = R"JS(((opening) => {
  const list = document.activeElement;
  if (!(list instanceof HTMLSelectElement)) return '';
  const last = window.__zoltOpenList;
  if (last) last.watch.disconnect();
  const watch = new MutationObserver(() => {
    if (list.isConnected) return;
    watch.disconnect();
    window.webkit.messageHandlers.zoltListGone.postMessage(opening);
  });
  watch.observe(document, { childList: true, subtree: true });
  window.__zoltOpenList = { opening, watch };
  const rows = list.querySelectorAll('optgroup, option, hr');
  return JSON.stringify(Array.from(rows, (row) => getComputedStyle(row).color));
}))JS";

// Given the opening's number: the page stops watching that list.
constexpr const char* kCloseListScript = R"JS(((opening) => {
  const last = window.__zoltOpenList;
  if (last && last.opening === opening) {
    last.watch.disconnect();
    delete window.__zoltOpenList;
  }
  return 0;
}))JS";

// The engine keeps the caches and compiled code of every repaint until it feels memory pressure,
// which by default it measures against a share of the machine's memory that the dashboard never
// nears, so its web process grows for as long as the program runs. It counts the process's
// anonymous memory, some 15 MB when the dashboard is first shown: against this limit it lets go of
// what it can spare from a third and of its compiled code too from half; it never kills the process.
constexpr unsigned kWebProcessMemoryLimitMb = 40;

GObjectPtr<WebKitWebContext> new_web_context() {
  std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)> memory(
      webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_memory_limit(memory.get(), kWebProcessMemoryLimitMb);
  return GObjectPtr<WebKitWebContext>(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory.get(), nullptr)));
}

// An answer as the page receives it: JSON text, or the error text. Serialised by whichever thread
// answers, and the value released there too, so a big daemon answer never weighs on the main loop.
Result<std::string> reply_text(Result<Json> result) {
  if (!result) return fail(std::move(result.error()));
  return to_json_text(*result);
}

// A big text off the main loop: unmapping it takes a while, and the trim hands what every thread's
// heap freed back to the system rather than keeping it for the next answer.
void release(App& app, std::string text) {
  if (text.size() <= kReplyPiece) return;
  app.spawn_blocking_task([text = std::make_shared<std::string>(std::move(text))](std::uint64_t) {
    std::string().swap(*text);
    malloc_trim(0);
  });
}

struct PangoAttrListUnref {
  void operator()(PangoAttrList* p) const { pango_attr_list_unref(p); }
};
using PangoAttrListPtr = std::unique_ptr<PangoAttrList, PangoAttrListUnref>;
struct GdkEventFree {
  void operator()(GdkEvent* e) const { gdk_event_free(e); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventFree>;

// A list's open drop-down, drawn here rather than by the engine, which hands a row only its label
// and states: each row takes the text colour the page gives its option. It lives from the list's
// opening until the drop-down goes away, or it is closed: by the engine, when the page says the list
// left it, when another document comes or when the window hides.
class OptionList {
 public:
  static void open(WebKitWebView* view, WebKitOptionMenu* rows, const GdkRectangle& area) {
    auto list = std::make_unique<OptionList>(view, rows, area);
    const std::string script = kOpenListScript + ("(" + std::to_string(list->opening_) + ")");
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, on_colours,
                                        list.release());
  }

  OptionList(WebKitWebView* view, WebKitOptionMenu* rows, const GdkRectangle& area)
      : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
        rows_(WEBKIT_OPTION_MENU(g_object_ref(rows))),
        area_(area),
        opening_(++openings_) {
    g_signal_connect_swapped(rows, "close", G_CALLBACK(on_engine_close), this);
    g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-received::zoltListGone",
                     G_CALLBACK(on_list_gone), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "unmap", G_CALLBACK(on_unmap), this);
  }
  OptionList(const OptionList&) = delete;
  OptionList& operator=(const OptionList&) = delete;
  ~OptionList() {
    g_signal_handlers_disconnect_by_data(rows_.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()), this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (menu_) {
      g_signal_handlers_disconnect_by_data(menu_.get(), this);
      gtk_widget_destroy(menu_.get());
    }
    webkit_option_menu_close(rows_.get());
    const std::string script = kCloseListScript + ("(" + std::to_string(opening_) + ")");
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }

 private:
  // Colours the page could not give leave the rows in the menu's own.
  static std::vector<GdkRGBA> colours_of(const gchar* text, guint rows) {
    const Json colours = Json::parse(text ? text : "", nullptr, false);
    if (!colours.is_array() || colours.size() != rows) return {};
    std::vector<GdkRGBA> out(rows);
    for (guint i = 0; i < rows; ++i)
      if (!colours[i].is_string() || !gdk_rgba_parse(&out[i], colours[i].get<std::string>().c_str())) return {};
    return out;
  }

  static void on_colours(GObject* view, GAsyncResult* result, gpointer self) {
    std::unique_ptr<OptionList> list(static_cast<OptionList*>(self));
    GError* failed = nullptr;
    GObjectPtr<JSCValue> answer(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &failed));
    GErrorPtr error(failed);
    GCharsPtr text(answer ? jsc_value_to_string(answer.get()) : nullptr);
    // The list left the page, or the window went, while the page was asked; or the focus is on no list.
    if (list->closed_ || (text && !*text) || !gtk_widget_get_realized(GTK_WIDGET(list->view_.get()))) return;
    list->pop_up(colours_of(text.get(), webkit_option_menu_get_n_items(list->rows_.get())));
    list.release();
  }

  // One row of the drop-down for the engine's row i.
  GtkWidget* row_item(guint i, const std::vector<GdkRGBA>& colours) {
    WebKitOptionMenuItem* row = webkit_option_menu_get_item(rows_.get(), i);
    GtkWidget* item = gtk_menu_item_new_with_label(webkit_option_menu_item_get_label(row));
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    // GTK makes a widget's style context on its first use; made inside the menu, as the menu first
    // measures its rows, each has the menu go over all its rows again: made here, before it joins.
    gtk_widget_get_style_context(item);
    gtk_widget_get_style_context(label);
    PangoAttrListPtr look(pango_attr_list_new());
    if (!colours.empty()) {
      const GdkRGBA& c = colours[i];
      pango_attr_list_insert(look.get(), pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)));
      pango_attr_list_insert(look.get(), pango_attr_foreground_alpha_new(channel(c.alpha)));
    }
    const bool group = webkit_option_menu_item_is_group_label(row);
    if (group) pango_attr_list_insert(look.get(), pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(label), look.get());
    if (webkit_option_menu_item_is_group_child(row)) gtk_widget_set_margin_start(label, 12);
    const gchar* tip = webkit_option_menu_item_get_tooltip(row);
    if (tip && *tip) gtk_widget_set_tooltip_text(item, tip);
    gtk_widget_set_sensitive(item, webkit_option_menu_item_is_enabled(row) && !group);
    g_object_set_data(G_OBJECT(item), "row", GUINT_TO_POINTER(i));
    g_signal_connect(item, "activate", G_CALLBACK(on_row_activated), this);
    gtk_widget_show(item);
    return item;
  }

  void pop_up(const std::vector<GdkRGBA>& colours) {
    menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    GtkWidget* chosen = nullptr;
    // From the last row up, each put first: putting a row last walks all the rows before it.
    for (guint i = webkit_option_menu_get_n_items(rows_.get()); i-- > 0;) {
      GtkWidget* item = row_item(i, colours);
      if (webkit_option_menu_item_is_selected(webkit_option_menu_get_item(rows_.get(), i))) chosen = item;
      gtk_menu_shell_insert(GTK_MENU_SHELL(menu_.get()), item, 0);
    }
    gtk_menu_set_reserve_toggle_size(GTK_MENU(menu_.get()), FALSE);
    gtk_widget_set_size_request(menu_.get(), area_.width, -1);
    // After a row's activation, which comes after this.
    g_signal_connect_swapped(menu_.get(), "deactivate", G_CALLBACK(on_deactivate), this);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view_.get()));
    GdkEvent* opened_by = webkit_option_menu_get_event(rows_.get());
    const GdkEventPtr key(opened_by ? nullptr : key_press(window));
    gtk_menu_popup_at_rect(GTK_MENU(menu_.get()), window, &area_, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           opened_by ? opened_by : key.get());
    if (chosen) gtk_menu_shell_select_item(GTK_MENU_SHELL(menu_.get()), chosen);
  }

  // The engine hands no event when the keyboard opened the list; the menu takes its grab from one.
  static GdkEvent* key_press(GdkWindow* window) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(window))));
    return event;
  }

  static guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

  static void on_row_activated(GtkMenuItem* item, gpointer self) {
    auto* list = static_cast<OptionList*>(self);
    webkit_option_menu_activate_item(list->rows_.get(), GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "row")));
  }

  static void on_deactivate(gpointer self) {
    g_idle_add([](gpointer list) {
      std::unique_ptr<OptionList>(static_cast<OptionList*>(list));
      return G_SOURCE_REMOVE;
    }, self);
  }

  void close() {
    closed_ = true;
    if (menu_) gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu_.get()));
  }

  static void on_engine_close(gpointer self) { static_cast<OptionList*>(self)->close(); }

  static void on_list_gone(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
    auto* list = static_cast<OptionList*>(self);
    JSCValue* opening = webkit_javascript_result_get_js_value(message);
    // A list of an earlier opening may say so late.
    if (jsc_value_is_number(opening) && jsc_value_to_double(opening) == static_cast<double>(list->opening_))
      list->close();
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<OptionList*>(self)->close();
  }

  static void on_unmap(GtkWidget*, gpointer self) { static_cast<OptionList*>(self)->close(); }

  static inline std::uint64_t openings_ = 0;

  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitOptionMenu> rows_;
  GdkRectangle area_;
  const std::uint64_t opening_;
  GObjectPtr<GtkWidget> menu_;
  bool closed_ = false;
};

}  // namespace

// Keeps a page's reply until the program answers it, on the main thread. The engine reads page
// messages through a script context of its own, which it lets go when idle for a few seconds and
// later makes anew, each with an engine of its own: a value made in a context it has let go is read
// across two of them, and a hold on that context ends it, engine and all, whenever the hold goes.
// So the message's context is used only while the message is handled, and never kept: an answer
// that lands later goes back as an error naming its text, made in no context, and the page takes
// the text in pieces, each a reply to a message of its own, made while that one is handled.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;     // the message's, while its handler runs; null after
  std::uint64_t document;  // the one that sent the message
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c, std::uint64_t d)
      : reply(webkit_script_message_reply_ref(r)), context(c), document(d) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }

  bool handling() const { return context != nullptr; }
  void reject(const std::string& text) { webkit_script_message_reply_return_error_message(reply, text.c_str()); }
  // Only while handling. From bytes: the engine then keeps ASCII text one byte a character,
  // copied before this returns, so the text need not outlive the call.
  void resolve_text(std::string_view text) {
    if (!context) throw std::logic_error("a script reply's text made after its message was handled");
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context, bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value.get());
  }
  // The page-side wrapper knows this form (kShellScript); no text of ours starts with its control character.
  void resolve_kept(std::uint64_t id) { reject("\x1freply " + std::to_string(id)); }
};

bool is_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

PanelWindow::PanelWindow(const Config& config, WebViewHost host)
    : config_(config), host_(std::move(host)), label_(config.window.label) {}

PanelWindow::~PanelWindow() {
  if (reload_id_) g_source_remove(reload_id_);
  if (window_) gtk_widget_destroy(window_);
}

Result<std::unique_ptr<PanelWindow>> PanelWindow::create(const Config& config, WebViewHost host) {
  auto panel = std::make_unique<PanelWindow>(config, std::move(host));
  if (auto built = panel->build(); !built) return fail(built.error());
  return panel;
}

Status PanelWindow::build() {
  const auto& def = config_.window;
  context_ = new_web_context();
  webkit_web_context_register_uri_scheme(context_.get(), std::string(kPageScheme).c_str(), on_page_request, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, std::string(kPageScheme).c_str());

  content_.reset(webkit_user_content_manager_new());
  WebKitUserScript* script = webkit_user_script_new(kShellScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(content_.get(), "script-message-with-reply-received::zolt", G_CALLBACK(on_message_with_reply), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "zolt", nullptr))
    return fail("cannot register the page command channel");
  // Where the page says that the list whose drop-down is open has left it (OptionList).
  if (!webkit_user_content_manager_register_script_message_handler(content_.get(), "zoltListGone"))
    return fail("cannot register the list channel");

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", content_.get(), nullptr));
  if (!view) return fail("cannot create the web view");
  view_ = WEBKIT_WEB_VIEW(view);
  const GdkRGBA background{def.background_rgba[0] / 255.0, def.background_rgba[1] / 255.0,
                           def.background_rgba[2] / 255.0, def.background_rgba[3] / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "show-option-menu", G_CALLBACK(on_show_option_menu), nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return fail("cannot create the window");
  gtk_window_set_title(GTK_WINDOW(window_), def.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<gint>(def.width), static_cast<gint>(def.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<gint>(def.min_width);
  hints.min_height = static_cast<gint>(def.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (def.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // The page is dark: what GTK draws for it (a list's pop-up menu) follows its look.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // The theme's colour would flash before the page paints.
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  const std::string rule = "window { background-color: rgba(" + std::to_string(def.background_rgba[0]) + "," +
                           std::to_string(def.background_rgba[1]) + "," + std::to_string(def.background_rgba[2]) +
                           "," + std::to_string(def.background_rgba[3] / 255.0) + "); }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GObjectPtr<GtkCssProvider> lists(gtk_css_provider_new());
  gtk_css_provider_load_from_data(lists.get(), kListCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(lists.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_container_add(GTK_CONTAINER(window_), view);
  gtk_widget_show(view);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  gtk_widget_realize(window_);

  webkit_web_view_load_uri(view_, (std::string(kPageOrigin) + def.url).c_str());
  if (def.visible) gtk_widget_show(window_);
  return {};
}

Status PanelWindow::show() {
  gtk_widget_show(window_);
  return {};
}

Status PanelWindow::focus() {
  // Without a window manager only a request with the server's time takes the focus.
  gtk_window_present_with_time(GTK_WINDOW(window_), x11_server_time(gtk_widget_get_window(window_)));
  return {};
}

Status PanelWindow::hide() {
  gtk_widget_hide(window_);
  return {};
}

Result<bool> PanelWindow::is_visible() { return gtk_widget_get_visible(window_) != FALSE; }

Result<bool> PanelWindow::is_focused() {
  // While the global shortcut's key is down GTK sees the grab as a loss of focus; X does not.
  if (auto focused = x11_has_input_focus(gtk_widget_get_window(window_))) return *focused;
  return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE;
}

void PanelWindow::deliver_event(std::string_view name, const Json& payload) {
  if (!page_listens_.contains(std::string(name))) return;
  const std::string script = "window.__zoltShellEvent(" + Json(std::string(name)).dump() + ", " + payload.dump() +
                             "); 0";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool PanelWindow::page_is_ours() const {
  const gchar* uri = webkit_web_view_get_uri(view_);
  return uri && std::string_view(uri).starts_with(kPageOrigin);
}

Result<Json> PanelWindow::run_builtin(const std::string& command, const Json& args) {
  auto text_arg = [&](const char* key) -> Result<std::string> {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string())
      return fail("invalid args `" + std::string(key) + "` for command `" + command + "`");
    return args[key].get<std::string>();
  };
  if (command == "plugin:event|listen" || command == "plugin:event|unlisten") {
    auto event = text_arg("event");
    if (!event) return fail(event.error());
    if (!is_event_name(*event)) return fail("invalid event name " + Json(*event).dump());
    if (command == "plugin:event|listen")
      page_listens_.insert(*event);
    else
      page_listens_.erase(*event);
    return nullptr;
  }
  if (command == "plugin:app|version") return config_.version;
  if (command == "plugin:app|name") return config_.product_name;
  if (command == "plugin:app|identifier") return config_.identifier;
  if (command == "plugin:window|is_visible") return is_visible().value_or(false);
  if (command == "plugin:window|is_focused") return is_focused().value_or(false);
  if (command == "plugin:window|title") return std::string(gtk_window_get_title(GTK_WINDOW(window_)));
  if (command == "plugin:window|inner_size") {
    gint w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    const gint scale = gtk_widget_get_scale_factor(window_);
    return Json{{"width", w * scale}, {"height", h * scale}};
  }
  if (command == "plugin:window|scale_factor") return gtk_widget_get_scale_factor(window_);
  return fail("Command " + command + " not found");
}

void PanelWindow::answer(PendingReply& pending, Result<std::string> text) {
  // Nobody is left to take it in pieces. The reply is still answered once, and with nothing made in
  // the message's script context.
  if (pending.document != document_) {
    if (text) release(*host_.app, std::move(*text));
    return pending.reject("the page that asked has gone");
  }
  if (!text) return pending.reject(text.error());
  if (pending.handling() && text->size() <= kReplyPiece) return pending.resolve_text(*text);
  // The engine takes tens of nanoseconds a byte to turn text into a script value: in pieces, the
  // tray and the window are served between them. An answer that lands after its message was
  // handled goes the same way, whatever its size: each piece is then a reply to a message of its own.
  const std::uint64_t id = ++last_parked_;
  parked_.emplace(id, ParkedReply{std::move(*text)});
  pending.resolve_kept(id);
}

void PanelWindow::answer_piece(PendingReply& pending, std::uint64_t id) {
  const auto it = parked_.find(id);
  if (it == parked_.end()) return pending.reject("no such reply");
  ParkedReply& parked = it->second;
  const std::string_view piece = std::string_view(parked.text).substr(parked.sent, kReplyPiece);
  parked.sent += piece.size();
  pending.resolve_text(piece);
  if (!piece.empty()) return;
  release(*host_.app, std::move(parked.text));
  parked_.erase(it);
}

void PanelWindow::forget_document() {
  ++document_;
  page_listens_.clear();
  for (auto& [id, parked] : parked_) release(*host_.app, std::move(parked.text));
  parked_.clear();
}

void PanelWindow::on_script_message(JSCValue* message, const std::shared_ptr<PendingReply>& pending) {
  GCharsPtr text(jsc_value_to_string(message));
  Json request = Json::parse(text ? text.get() : "", nullptr, false);
  if (request.is_object() && request.contains("reply") && request["reply"].is_number_unsigned())
    return answer_piece(*pending, request["reply"].get<std::uint64_t>());
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    pending->reject("malformed page command");
    return;
  }
  const std::string command = request["cmd"].get<std::string>();

  if (command.starts_with("plugin:")) {
    if (!config_.capability_allows(command, label_, page_is_ours())) {
      pending->reject("Command " + command + " not allowed by ACL");
      return;
    }
    answer(*pending, reply_text(run_builtin(command, request.value("payload", Json::object()))));
    return;
  }

  Invocation invocation;
  invocation.command = command;
  if (request.contains("bytes") && request["bytes"].is_array()) {
    RawBytes bytes;
    for (const auto& b : request["bytes"])
      if (b.is_number_unsigned()) bytes.push_back(b.get<std::uint8_t>());
    invocation.payload = std::move(bytes);
  } else {
    invocation.payload = request.value("payload", Json::object());
  }
  App* app = host_.app;
  // The reply belongs to the engine: the worker hands its hold on it to the main thread, so it is
  // never released off it.
  invocation.responder = Responder([this, pending, app](Result<Json> result) mutable {
    auto answer_text = reply_text(std::move(result));
    if (app->on_main_thread()) return answer(*pending, std::move(answer_text));
    app->run_on_main([this, pending = std::move(pending), answer_text = std::move(answer_text)]() mutable {
      answer(*pending, std::move(answer_text));
    });
  });
  if (!host_.invoke || !host_.invoke(*app, invocation)) invocation.responder.reject("Command " + command + " not found");
}

gboolean PanelWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* panel = static_cast<PanelWindow*>(self);
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  if (panel->host_.window_event) panel->host_.window_event(*panel->host_.app, *panel, event);
  return event.close_prevented() ? TRUE : FALSE;
}

gboolean PanelWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only the embedded pages ever load here; web links go to the browser through a command.
  if (!uri || !std::string_view(uri).starts_with(kPageOrigin)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean PanelWindow::on_show_option_menu(WebKitWebView* view, WebKitOptionMenu* rows, GdkEvent*, GdkRectangle* area,
                                          gpointer) {
  OptionList::open(view, rows, *area);
  return TRUE;
}

GtkWidget* PanelWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void PanelWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document starts without listeners, and takes no answer meant for the old one.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PanelWindow*>(self)->forget_document();
}

// A dashboard whose web process ended comes back by itself; one that keeps failing is reloaded a
// few times a minute at most.
void PanelWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  constexpr std::size_t kReloadsPerMinute = 3;
  constexpr gint64 kMinute = 60 * G_USEC_PER_SEC;
  auto* panel = static_cast<PanelWindow*>(self);
  panel->forget_document();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || panel->reload_id_) return;
  const gint64 now = g_get_monotonic_time();
  while (!panel->reloads_.empty() && now - panel->reloads_.front() >= kMinute) panel->reloads_.pop_front();
  const gint64 wait = panel->reloads_.size() < kReloadsPerMinute ? 0 : panel->reloads_.front() + kMinute - now;
  panel->reloads_.push_back(now + wait);
  // The view forgets its address with the process; the hash in it names the panel the user was on.
  const gchar* uri = webkit_web_view_get_uri(panel->view_);
  panel->reload_uri_ = uri && std::string_view(uri).starts_with(kPageOrigin)
                           ? std::string(uri)
                           : std::string(kPageOrigin) + panel->config_.window.url;
  const std::string cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  const std::string when = wait ? " in " + std::to_string((wait + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC) + " s" : "";
  write_stderr("zolt tray: the dashboard's web process " + cause + " — reloading it" + when + "\n");
  panel->reload_id_ = g_timeout_add(static_cast<guint>(wait / 1000), on_reload, panel);
}

gboolean PanelWindow::on_reload(gpointer self) {
  auto* panel = static_cast<PanelWindow*>(self);
  panel->reload_id_ = 0;
  webkit_web_view_load_uri(panel->view_, panel->reload_uri_.c_str());
  return G_SOURCE_REMOVE;
}

gboolean PanelWindow::on_message_with_reply(WebKitUserContentManager*, JSCValue* message,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* panel = static_cast<PanelWindow*>(self);
  const auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message), panel->document_);
  panel->on_script_message(message, pending);
  pending->context = nullptr;
  return TRUE;
}

void PanelWindow::on_page_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* panel = static_cast<PanelWindow*>(self);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto page = panel->config_.serve(path ? path : "");
  if (!page) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto size = static_cast<gint64>(page->bytes.size());
  // The stream reads the decoded page in place; GLib frees it with the stream.
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(page->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p)); },
      owned.get());
  owned.release();
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (page->content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", page->content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace zolt::platform::gtk

/*
 * Shows the app's tray icon as a StatusNotifierItem on the session bus. start must run once, in
 * this order: export an object with the item's properties, publish the menu through a dbusmenu
 * server, own a per-process bus name, then watch for the watcher. Whenever a watcher appears, the
 * item's name is registered with it, retrying with growing delays for a few seconds. Menu clicks
 * are forwarded through the app's run_on_main to the menu handler. The destructor undoes these
 * steps in reverse and flushes the bus.
 */
#include "platform/linux/tray_sni.hpp"

#include "platform/linux/gobject_ptr.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace zolt::platform::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kTitle = "zoltmarigold";
// Delays run 100, 200, 400, 800, 1600, 1600 ms and so on, counted from the watcher's appearance
// until 8 seconds have passed.
constexpr guint kFirstRetryMs = 100;
constexpr guint kLongestRetryMs = 1600;
constexpr gint64 kRetryForUs = 8 * G_USEC_PER_SEC;

// start exports the first interface of this description. Its properties are answered by property()
// and its methods by on_method_call.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
  </interface>
</node>)xml";

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* n) const {
    if (n) g_dbus_node_info_unref(n);
  }
};

// a(iiay): one pixmap, ARGB32 in network byte order.
VariantPtr icon_pixmaps(const Image& icon) {
  std::vector<std::uint8_t> argb(icon.rgba.size());
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    argb[i] = icon.rgba[i + 3];
    argb[i + 1] = icon.rgba[i];
    argb[i + 2] = icon.rgba[i + 1];
    argb[i + 3] = icon.rgba[i + 2];
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add_value(
      &builder, g_variant_new("(ii@ay)", icon.width, icon.height,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1)));
  return VariantPtr(g_variant_ref_sink(g_variant_builder_end(&builder)));
}

// Menu hosts read "_" as a mnemonic marker; a doubled one shows as itself.
std::string without_mnemonics(std::string_view label) {
  // Every underscore is doubled, so "a_b" becomes "a__b".
  std::string out;
  for (const char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Per-item click data. It is owned by the signal connection and deleted by its destroy notify.
struct Click {
  App* app;
  MenuHandler on_menu;
  std::string item_id;
};

class SniTray final : public TrayIcon {
 public:
  // The name is built from the process id, as in "org.kde.StatusNotifierItem-1234-1". bus_ takes
  // over the reference passed in.
  SniTray(App& app, TrayIconSpec spec, GDBusConnection* bus)
      : app_(app),
        on_menu_(std::move(spec.on_menu)),
        id_(std::move(spec.id)),
        tooltip_(std::move(spec.tooltip)),
        pixmaps_(icon_pixmaps(spec.icon)),
        bus_(bus),
        name_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1") {}

  // Pending registration and retry go first, then the watch, then the name and the object.
  // ReleaseName is only queued, and the flush below sends it.
  ~SniTray() override {
    forget_watcher();
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (name_owned_) call_bus("ReleaseName", g_variant_new("(s)", name_.c_str()));
    if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
    // Hosts drop the item as soon as the name goes, even when the process ends right after.
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  Status start(Menu menu) {
    node_.reset(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
    // There is no set handler because every property is read-only.
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    GError* raw = nullptr;
    // this is passed as user data, so the tray must keep a fixed address; it is always held by
    // unique_ptr.
    object_id_ = g_dbus_connection_register_object(bus_.get(), kItemPath, node_->interfaces[0], &vtable, this,
                                                   nullptr, &raw);
    if (!object_id_) return fail(take_message(raw));
    server_.reset(dbusmenu_server_new(kMenuPath));
    // The menu and the name exist before any watcher is told of the item.
    if (auto s = set_menu(std::move(menu)); !s) return s;
    if (auto s = own_name(); !s) return s;
    watch_id_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_watcher_appeared, on_watcher_vanished, this, nullptr);
    return {};
  }

  // Each call builds a fresh root and replaces the server's root. Separators are keyed by position
  // among separators, so the menu [Open, sep, Quit, sep] gives keys "Open", "\x1fseparator 0",
  // "Quit", "\x1fseparator 1". Entries with the same id share one number. Disabled items get no
  // click handler.
  Status set_menu(Menu menu) override {
    GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new_with_id(0));
    int separators = 0;
    for (const auto& entry : menu) {
      const std::string key = entry.separator ? "\x1fseparator " + std::to_string(separators++) : entry.id;
      GObjectPtr<DbusmenuMenuitem> item(dbusmenu_menuitem_new_with_id(fixed_id(key)));
      if (entry.separator) {
        dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                       without_mnemonics(entry.label).c_str());
        dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
        if (entry.enabled) connect_click(item.get(), entry.id);
      }
      dbusmenu_menuitem_child_append(root.get(), item.get());
    }
    dbusmenu_server_set_root(server_.get(), root.get());
    return {};
  }

  Status set_tooltip(std::string tooltip) override {
    // NewToolTip makes hosts read the ToolTip property again.
    tooltip_ = std::move(tooltip);
    emit_signal("NewToolTip");
    return {};
  }

 private:
  // Items keep their number across rebuilt menus, so a host's open menu still addresses them.
  int fixed_id(const std::string& key) {
    // Numbers start at 1, and a new key gets the map's size plus one, so the third distinct key
    // gets 3. A key seen before keeps its number.
    auto [it, inserted] = ids_.try_emplace(key, static_cast<int>(ids_.size()) + 1);
    return it->second;
  }

  void connect_click(DbusmenuMenuitem* item, const std::string& item_id) {
    // Each click copies the handler and item id, so an item still works after the menu is rebuilt.
    auto click = std::make_unique<Click>(Click{&app_, on_menu_, item_id});
    g_signal_connect_data(
        item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
          auto* c = static_cast<Click*>(data);
          // Answer the click from the loop, outside dbusmenu's own dispatch.
          c->app->run_on_main([app = c->app, on_menu = c->on_menu, id = c->item_id] { on_menu(*app, id); });
        }),
        click.release(), +[](gpointer data, GClosure*) { std::unique_ptr<Click>(static_cast<Click*>(data)); },
        GConnectFlags{});
  }

  // The first line becomes the title and the rest becomes the markup-escaped body. "Sync\nLast
  // run: <ok>" gives title "Sync" and body "Last run: &lt;ok&gt;". Without a newline, the whole
  // text is the title and the body is empty.
  VariantPtr tooltip_value() const {
    const auto line_break = tooltip_.find('\n');
    const std::string title = tooltip_.substr(0, line_break);
    const std::string body = line_break == std::string::npos ? "" : tooltip_.substr(line_break + 1);
    GCharsPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    return VariantPtr(g_variant_ref_sink(
        g_variant_new("(s@a(iiay)ss)", "", pixmaps_.get(), title.c_str(), escaped.get())));
  }

  // Each value returned is new or given an extra reference for GDBus to consume. pixmaps_ gets a
  // reference because the tray keeps its own. An unknown name gives nullptr.
  GVariant* property(const gchar* name) const {
    const std::string_view n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(id_.c_str());
    if (n == "Title") return g_variant_new_string(kTitle);
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "IconPixmap") return g_variant_ref(pixmaps_.get());
    if (n == "ToolTip") return tooltip_value().release();
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    if (n == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    return nullptr;
  }

  Status own_name() {
    GError* raw = nullptr;
    // Flag 4 asks the bus not to queue the request.
    VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "RequestName",
                                                 g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    if (!reply) return fail(take_message(raw));
    guint32 result = 0;
    g_variant_get(reply.get(), "(u)", &result);
    // Reply 1 means this connection became the owner and 4 means it already was. Any other reply,
    // such as a queued request or a name owned elsewhere, fails.
    if (result != 1 && result != 4) return fail("the bus name " + name_ + " is taken");
    name_owned_ = true;
    return {};
  }

  // The call is fire-and-forget with no callback. Its arguments are consumed and any reply or
  // error is dropped.
  void call_bus(const char* method, GVariant* args) {
    g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  void emit_signal(const char* name) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, name, nullptr, nullptr);
  }

  // This takes ownership of raw and frees it, so callers must not free it again.
  static std::string take_message(GError* raw) {
    GErrorPtr error(raw);
    return error ? error->message : "unknown D-Bus error";
  }

  // A host that starts later finds us too: register each time a watcher appears.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // Any earlier watcher's pending call and timer are dropped first, and the delay starts again
    // at 100 ms.
    tray->forget_watcher();
    tray->watcher_ = owner;
    tray->registering_since_ = g_get_monotonic_time();
    tray->send_registration();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<SniTray*>(self)->forget_watcher();
  }

  void forget_watcher() {
    // Cancelling makes on_registered see G_IO_ERROR_CANCELLED and return without touching the
    // tray.
    if (registration_) g_cancellable_cancel(registration_.get());
    registration_.reset();
    if (retry_id_) g_source_remove(retry_id_);
    retry_id_ = 0;
    retry_delay_ms_ = kFirstRetryMs;
  }

  void send_registration() {
    // Each attempt gets its own cancellable, so forget_watcher cancels only the call in flight.
    registration_.reset(g_cancellable_new());
    g_dbus_connection_call(bus_.get(), watcher_.c_str(), "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, registration_.get(), on_registered, this);
  }

  // A watcher may own its name a moment before it serves its object: a refused registration is
  // tried again, a little later each time, for a few seconds.
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
    GErrorPtr error(raw);
    // Success ends the process of registering. So does cancellation, which returns before self is
    // used.
    if (reply || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* tray = static_cast<SniTray*>(self);
    tray->registration_.reset();
    // registering_since_ is set when the watcher appears, so retrying stops 8 seconds after that,
    // not after each attempt.
    if (g_get_monotonic_time() - tray->registering_since_ > kRetryForUs) return;
    tray->retry_id_ = g_timeout_add(tray->retry_delay_ms_, on_retry, tray);
    // Each delay doubles the last one, up to 1600 ms.
    tray->retry_delay_ms_ = std::min(tray->retry_delay_ms_ * 2, kLongestRetryMs);
  }

  static gboolean on_retry(gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // retry_id_ is cleared because this source removes itself, so forget_watcher must not remove
    // it again.
    tray->retry_id_ = 0;
    tray->send_registration();
    return G_SOURCE_REMOVE;
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer) {
    // Clicks on the icon itself have no action of their own; the menu is the host's to show.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer self) {
    if (GVariant* value = static_cast<SniTray*>(self)->property(name)) return value;
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  App& app_;
  MenuHandler on_menu_;
  std::string id_;
  std::string tooltip_;
  VariantPtr pixmaps_;
  GObjectPtr<GDBusConnection> bus_;
  std::string name_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node_;
  GObjectPtr<DbusmenuServer> server_;
  // This map survives set_menu, which is what keeps item numbers fixed across menus.
  std::map<std::string, int> ids_;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  std::string watcher_;  // unique name of the watcher being registered with
  GObjectPtr<GCancellable> registration_;
  // The time is in microseconds from g_get_monotonic_time.
  gint64 registering_since_ = 0;
  guint retry_id_ = 0;
  guint retry_delay_ms_ = kFirstRetryMs;
  bool name_owned_ = false;
};

}  // namespace

// The menu is taken out before spec is moved into the tray. A failed start destroys the tray,
// which undoes the steps already done.
Result<std::unique_ptr<TrayIcon>> create_sni_tray(App& app, TrayIconSpec spec) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (!bus) {
    GErrorPtr error(raw);
    return fail(std::string("no session bus for the tray icon: ") + (error ? error->message : "unknown error"));
  }
  Menu menu = std::move(spec.menu);
  auto tray = std::make_unique<SniTray>(app, std::move(spec), bus);
  if (auto started = tray->start(std::move(menu)); !started) return fail(started.error());
  return tray;
}

}  // namespace zolt::platform::gtk

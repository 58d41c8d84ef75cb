/*
 * Builds the shell's fixed configuration: the main window, its icon decoded from the embedded PNG,
 * the identity constants, the updater settings and the one deep-link scheme. It also installs two
 * callbacks the shell consults later. capability_allows admits a built-in operation only for the
 * local page in the main window, and only when its key is in the fixed table. The serve callback
 * answers web-view requests from the page store under the content security policy. The returned
 * Config refers to the store rather than owning it.
 */
#include "config/app_config.hpp"

#include "config/page_serving.hpp"
#include "config/window_icon_png.hpp"
#include "platform/png.hpp"

#include <algorithm>

namespace zolt::config {

namespace {

// These are the only operation keys pages may invoke, grouped under the default set each comes
// from. A key must match an entry whole, so any operation not listed is refused.
constexpr std::string_view kCapability[] = {
    // core:app:default
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|version",
    "plugin:app|shell_version",
    // core:event:default
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // core:image:default
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    // core:menu:default
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // core:path:default
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // core:resources:default
    "plugin:resources|close",
    // core:tray:default
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // core:webview:default
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // core:window:default: queries only, and the maximise toggle
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|is_always_on_top", "plugin:window|is_closable",
    "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|monitor_from_point", "plugin:window|outer_position",
    "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
    "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
    "plugin:window|internal_toggle_maximize",
};

}  // namespace

platform::WindowConfig main_window() {
  platform::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "zoltmarigold";
  w.width = 1080;
  w.height = 720;
  w.min_width = 800;
  w.min_height = 560;
  w.center = true;
  // The window starts hidden and centred, at 1080 x 720, and cannot shrink below 800 x 560.
  w.visible = false;
  // Opaque background (alpha 255) whose red, green and blue are 15, 12 and 8.
  w.background_rgba[0] = 15;
  w.background_rgba[1] = 12;
  w.background_rgba[2] = 8;
  w.background_rgba[3] = 255;
  return w;
}

// The embedded picture is fixed, so a failure to decode it is a fault of the build.
platform::Image window_icon() { return platform::decode_png(window_icon_png()).value(); }

// A view of the static table, valid for the whole program.
std::span<const std::string_view> capability_table() { return kCapability; }

// All three conditions must hold: a request from a non-local page, or from any window not labelled
// "main", is refused whatever the key. The key lookup is a linear search of the table.
bool capability_allows(std::string_view key, std::string_view window_label, bool local_page) {
  return local_page && window_label == "main" && std::ranges::find(kCapability, key) != std::end(kCapability);
}

platform::Config app_config(const platform::PageStore& pages) {
  platform::Config c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.description = kDescription;
  c.window = main_window();
  c.window_icon = window_icon();
  c.csp = kContentSecurityPolicy;
  c.deep_link_schemes = {std::string(kDeepLinkScheme)};
  c.updater = updater_settings();
  // Both the stored pointer and the serve callback keep pages by reference, so the store must
  // outlive the returned Config. The same policy constant is both the config's csp and the one
  // serve_page extends with script hashes.
  c.pages = &pages;
  c.capability_allows = capability_allows;
  c.serve = [&pages](std::string_view request_path) { return serve_page(pages, kContentSecurityPolicy, request_path); };
  return c;
}

}  // namespace zolt::config

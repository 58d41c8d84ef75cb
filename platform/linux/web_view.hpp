#pragma once
// The panel window: a GTK window holding the web view that serves the page store, the
// page-side script object and the bridge from page scripts to the program's commands.
#include "platform/linux/gobject_ptr.hpp"
#include "platform/platform.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <set>
#include <unordered_map>

namespace zolt::platform::gtk {

inline constexpr std::string_view kPageScheme = "zoltapp";
inline constexpr std::string_view kPageOrigin = "zoltapp://localhost/";

struct PendingReply;

// Letters, digits and - / : _ only.
bool is_event_name(std::string_view name);

// What the web view needs from the application around it.
struct WebViewHost {
  App* app = nullptr;
  InvokeHandler invoke;
  WindowEventHandler window_event;
};

class PanelWindow final : public Window {
 public:
  static Result<std::unique_ptr<PanelWindow>> create(const Config& config, WebViewHost host);
  PanelWindow(const Config& config, WebViewHost host);
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;
  ~PanelWindow() override;

  Status show() override;
  Status focus() override;
  Status hide() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;

  const std::string& label() const { return label_; }
  // Hands an event to the page when it listens for that name. Main thread only.
  void deliver_event(std::string_view name, const Json& payload);

 private:
  Status build();
  void on_script_message(JSCValue* message, const std::shared_ptr<PendingReply>& pending);
  Result<Json> run_builtin(const std::string& command, const Json& args);
  bool page_is_ours() const;
  // Main thread only, like every answer.
  void answer(PendingReply& pending, Result<std::string> text);
  void answer_piece(PendingReply& pending, std::uint64_t id);
  // The document in the view has gone, or is being replaced.
  void forget_document();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_show_option_menu(WebKitWebView*, WebKitOptionMenu*, GdkEvent*, GdkRectangle*, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_reload(gpointer self);
  static gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);

  const Config& config_;
  WebViewHost host_;
  std::string label_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; destroyed in the destructor
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::set<std::string> page_listens_;
  std::deque<gint64> reloads_;  // monotonic times of the recent reloads after a web process ended
  guint reload_id_ = 0;
  std::string reload_uri_;  // the page's address when its web process ended
  // Big answers the page is taking piece by piece, by the number it was answered with.
  struct ParkedReply {
    std::string text;
    std::size_t sent = 0;
  };
  std::unordered_map<std::uint64_t, ParkedReply> parked_;
  std::uint64_t last_parked_ = 0;
  std::uint64_t document_ = 0;  // counts the documents the view has shown; an answer belongs to one
};

}  // namespace zolt::platform::gtk

// The floor for start-up, memory and idle cost: a bare WebKitGTK window whose empty page only
// tells the daemon port that its script runs; with --hidden the window is never shown. With
// --page FILE it shows that page instead, titled "bare page", to price one piece of the dashboard
// on its own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool hidden = false;
  std::string html = "<!doctype html><script>fetch('http://127.0.0.1:6684/status').catch(() => {})</script>";
  const char* title = "bare";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--hidden") {
      hidden = true;
    } else if (arg == "--page" && i + 1 < argc) {
      gchar* text = nullptr;
      GError* error = nullptr;
      if (!g_file_get_contents(argv[++i], &text, nullptr, &error)) {
        g_printerr("bare_webview: %s\n", error->message);
        return 2;
      }
      html = text;
      g_free(text);
      title = "bare page";
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 720);
  gtk_window_set_title(GTK_WINDOW(window), title);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "http://127.0.0.1:6684/");
  gtk_widget_show(view);
  if (hidden)
    gtk_widget_realize(window);
  else
    gtk_widget_show(window);
  gtk_main();
  return 0;
}

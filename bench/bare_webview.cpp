// The floor for start-up, memory and idle cost: a bare WebKitGTK window whose empty page only
// tells the daemon port that its script runs; with --hidden the window is never shown.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 720);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><script>fetch('http://127.0.0.1:6684/status').catch(() => {})</script>",
                            "http://127.0.0.1:6684/");
  gtk_widget_show(view);
  if (argc > 1 && std::string_view(argv[1]) == "--hidden")
    gtk_widget_realize(window);
  else
    gtk_widget_show(window);
  gtk_main();
  return 0;
}

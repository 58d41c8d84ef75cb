#pragma once
// Kept apart: Xlib's headers define macros (Status, None, …) that clash with our names.
#include <gdk/gdk.h>

#include <optional>

namespace zolt::platform::gtk {

// The X server's current time for a focus request, or GDK_CURRENT_TIME off X11.
guint32 x11_server_time(GdkWindow* window);

// Whether the X input focus is on this toplevel or inside it; none off X11. Unlike GTK's active
// flag it stays set while another client (or our own shortcut) holds a keyboard grab.
std::optional<bool> x11_has_input_focus(GdkWindow* window);

}  // namespace zolt::platform::gtk

#pragma once
// Kept apart: Xlib's headers define macros (Status, None, …) that clash with our names.
#include <gdk/gdk.h>

namespace zolt::platform::gtk {

// The X server's current time for a focus request, or GDK_CURRENT_TIME off X11.
guint32 x11_server_time(GdkWindow* window);

}  // namespace zolt::platform::gtk

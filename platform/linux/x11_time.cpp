/*
 * Asks the X server directly for its current time and for which window holds the input focus,
 * giving neutral answers when the GDK window is not an X11 window.
 */
#include "platform/linux/x11_time.hpp"

#include <gdk/gdkx.h>

namespace zolt::platform::gtk {

guint32 x11_server_time(GdkWindow* window) {
  // gdk_x11_get_server_time makes a round trip to the server.
  return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

std::optional<bool> x11_has_input_focus(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const ::Window toplevel = GDK_WINDOW_XID(window);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // GTK puts the focus on a child of the toplevel; walk up to the root.
  while (focus != 0 && focus != PointerRoot) {
    if (focus == toplevel) return true;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A failed query counts as not focused.
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    // A parent that is the root means the walk reached a different toplevel without meeting ours.
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

}  // namespace zolt::platform::gtk

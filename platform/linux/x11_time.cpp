#include "platform/linux/x11_time.hpp"

#include <gdk/gdkx.h>

namespace zolt::platform::gtk {

guint32 x11_server_time(GdkWindow* window) {
  return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

}  // namespace zolt::platform::gtk

/*
 * Unique_ptr deleters that release a GObject reference, free a GError, or g_free a string, so GLib
 * results are released on every return path.
 */
#pragma once
// Ownership of GLib references.
#include <glib-object.h>

#include <memory>

namespace zolt::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeChars {
  void operator()(gchar* p) const { g_free(p); }
};
using GCharsPtr = std::unique_ptr<gchar, GFreeChars>;

}  // namespace zolt::platform::gtk

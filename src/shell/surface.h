// What the shell's parts share about the one window: the GTK and WebKit objects as the main
// thread sees them, and a holder that drops a GObject (or GVariant) reference.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>

namespace quorvel::shell {

template <class T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <>
struct Unref<GVariant> {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
template <class T>
using GRef = std::unique_ptr<T, Unref<T>>;

// The window as the main thread sees it. Touched only on the main thread.
struct Surface {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::atomic<bool> closed = false;  // the window is gone: nothing more reaches the page
  bool maximized = false;
  bool minimized = false;
  // The last primary-button press on the page, which a window drag continues.
  struct Press {
    guint button;
    double x_root, y_root;
    guint32 time;
  };
  std::optional<Press> last_press;
};

}  // namespace quorvel::shell

// The window "main" around the web view: its size, icon and state, the window operations the page
// asks for, and the drag and edge resizing of an undecorated window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shell/invoke_router.h"
#include "shell/resize_edge.h"
#include "shell/surface.h"

namespace quorvel::shell {

class WindowFrame final : public WindowControls {
 public:
  explicit WindowFrame(std::shared_ptr<Surface> surface) : surface_(std::move(surface)) {}

  // Resize cursors and edge drags over the page, and the press a window drag continues.
  void watch_pointer(WebKitWebView* view);

  // The window with its configured title, size, minimum size, decorations and `icon_rgba`
  // (16 x 16, rows top to bottom), holding the view. Closing it ends the main loop.
  void open(WebKitWebView* view, const std::vector<std::uint8_t>& icon_rgba);

  // WindowControls, called on the main thread by the page's calls.
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void start_dragging() override;

 private:
  std::optional<ResizeEdge> edge_under(double x, double y) const;

  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);

  std::shared_ptr<Surface> surface_;
  bool resize_cursor_shown_ = false;
};

}  // namespace quorvel::shell

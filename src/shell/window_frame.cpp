/*
 * Gives the undecorated main window its frame: it creates the GTK window from the configured size
 * and icon, carries out the page's window operations, and turns primary presses near the view's
 * border into resize drags with matching cursors. Everything goes through the shared Surface:
 * window-state events keep `maximized` current, which `toggle_maximize` reads and which turns edge
 * detection off; presses away from the edges are kept in `last_press` for `start_dragging`;
 * destruction sets `closed` and quits the main loop. `open` must have set the window before any
 * operation or pointer event uses it.
 */
#include "shell/window_frame.h"

#include <string>

#include "config/app_config.h"

namespace quorvel::shell {
namespace {

// Names from the CSS cursor set, one per edge; "default" is reached only by a value outside the
// enum.
const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north_west:
      return "nw-resize";
    case ResizeEdge::north:
      return "n-resize";
    case ResizeEdge::north_east:
      return "ne-resize";
    case ResizeEdge::west:
      return "w-resize";
    case ResizeEdge::east:
      return "e-resize";
    case ResizeEdge::south_west:
      return "sw-resize";
    case ResizeEdge::south:
      return "s-resize";
    case ResizeEdge::south_east:
      return "se-resize";
  }
  return "default";
}

// The final return is reached only by a value outside the enum.
GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::north:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::west:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::east:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

void WindowFrame::watch_pointer(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(&WindowFrame::on_press), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&WindowFrame::on_motion), this);
}

// The view is only added here; showing the window is left to the caller.
void WindowFrame::open(WebKitWebView* view, const std::vector<std::uint8_t>& icon_rgba) {
  const auto& config = config::main_window;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  surface_->window = GTK_WINDOW(widget);
  gtk_window_set_title(surface_->window, std::string(config.title).c_str());
  gtk_window_set_default_size(surface_->window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(surface_->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(surface_->window, config.decorations);

  // Only an icon of exactly 16 x 16 RGBA pixels (1024 bytes, 64 per row) is used; any other size
  // keeps the default icon.
  if (icon_rgba.size() == 16 * 16 * 4) {
    GBytes* pixels = g_bytes_new(icon_rgba.data(), icon_rgba.size());
    GRef<GdkPixbuf> icon(
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4));
    g_bytes_unref(pixels);
    gtk_window_set_icon(surface_->window, icon.get());
  }

  g_signal_connect(widget, "destroy", G_CALLBACK(&WindowFrame::on_destroy), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(&WindowFrame::on_window_state), this);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
}

void WindowFrame::minimize() {
  gtk_window_iconify(surface_->window);
}

// Decides by the state the last window-state event reported, not by asking the window.
void WindowFrame::toggle_maximize() {
  if (surface_->maximized)
    gtk_window_unmaximize(surface_->window);
  else
    gtk_window_maximize(surface_->window);
}

void WindowFrame::close() {
  gtk_window_close(surface_->window);
}

// Without a recorded press nothing happens; otherwise the drag continues from that press's button,
// screen position and time, truncated to whole pixels.
void WindowFrame::start_dragging() {
  if (!surface_->last_press) return;
  const auto& press = *surface_->last_press;
  gtk_window_begin_move_drag(surface_->window, static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                             press.time);
}

// A maximized window has no resize edges; the view's allocation stands for the window's size
// because the view is its only child.
std::optional<ResizeEdge> WindowFrame::edge_under(double x, double y) const {
  if (surface_->maximized) return std::nullopt;
  GtkWidget* view = GTK_WIDGET(surface_->view);
  return resize_edge_at(x, y, gtk_widget_get_allocated_width(view),
                        gtk_widget_get_allocated_height(view));
}

gboolean WindowFrame::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& self = *static_cast<WindowFrame*>(data);
  // Double clicks and other buttons go straight to the page.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (auto edge = self.edge_under(event->x, event->y)) {
    gtk_window_begin_resize_drag(self.surface_->window, gdk_edge(*edge),
                                 static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    // Returning TRUE keeps the press that starts a resize away from the page.
    return TRUE;
  }
  // Recorded for a drag that the page may request after this press; FALSE lets the page handle the
  // press itself.
  self.surface_->last_press =
      Surface::Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

gboolean WindowFrame::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto& self = *static_cast<WindowFrame*>(data);
  auto edge = self.edge_under(event->x, event->y);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!edge) {
    // The cursor is reset only when this handler set it, so ordinary moves leave the page's own
    // cursor alone.
    if (self.resize_cursor_shown_) gdk_window_set_cursor(window, nullptr);
    self.resize_cursor_shown_ = false;
    return FALSE;
  }
  // A new cursor on each move on the edge; the holder drops this reference once it is set on the
  // window.
  GRef<GdkCursor> cursor(
      gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge)));
  gdk_window_set_cursor(window, cursor.get());
  self.resize_cursor_shown_ = true;
  return TRUE;  // the page does not see pointer moves on the edge
}

gboolean WindowFrame::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& surface = *static_cast<WindowFrame*>(data)->surface_;
  // Each flag is replaced on every event, so a restore clears it again.
  surface.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  surface.minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

void WindowFrame::on_destroy(GtkWidget*, gpointer data) {
  // `closed` is set before the loop quits, so queued answers and events that run later no longer
  // reach the page.
  static_cast<WindowFrame*>(data)->surface_->closed = true;
  gtk_main_quit();
}

}  // namespace quorvel::shell

/*
 * Sets the window's urgency hint from any thread by posting the work to the main loop, and clears
 * the hint when the window gains the focus.
 */
#include "shell/attention.h"

namespace quorvel::shell {
namespace {

// The urgency hint, not while the window is active and not minimised; cleared on focus.
class Attention final : public WindowAttention {
 public:
  Attention(std::shared_ptr<MainLoopQueue> queue, std::shared_ptr<Surface> surface)
      : queue_(std::move(queue)), surface_(std::move(surface)) {}

  bool request_attention() override {
    // Checked twice: here, so that a closed window is reported at once, and again on the main
    // loop, since the window may close before the task runs. The task keeps the surface alive
    // through its own shared pointer.
    if (surface_->closed) return false;
    queue_->post([surface = surface_] {
      if (surface->closed) return;
      if (gtk_window_is_active(surface->window) && !surface->minimized) return;
      gtk_window_set_urgency_hint(surface->window, TRUE);
    });
    // True means the task was posted, not that the hint was set.
    return true;
  }

 private:
  std::shared_ptr<MainLoopQueue> queue_;
  std::shared_ptr<Surface> surface_;
};

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  // FALSE lets the focus event go on to the window's other handlers.
  return FALSE;
}

}  // namespace

std::shared_ptr<WindowAttention> window_attention(std::shared_ptr<MainLoopQueue> queue,
                                                  std::shared_ptr<Surface> surface) {
  return std::make_shared<Attention>(std::move(queue), std::move(surface));
}

void clear_attention_on_focus(GtkWidget* window) {
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
}

}  // namespace quorvel::shell

// The attention request: the window's urgency hint, asked for from any thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "main/app_handle.h"
#include "shell/main_loop_queue.h"
#include "shell/surface.h"

namespace quorvel::shell {

// Sets the urgency hint, not while the window is active and not minimised.
std::shared_ptr<WindowAttention> window_attention(std::shared_ptr<MainLoopQueue> queue,
                                                  std::shared_ptr<Surface> surface);

// Clears the urgency hint whenever `window` gains the focus.
void clear_attention_on_focus(GtkWidget* window);

}  // namespace quorvel::shell

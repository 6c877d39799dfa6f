/*
 * Shows the text in a modal information dialog with one OK button and waits until it is dismissed;
 * when GTK cannot start, the text is printed to standard error instead.
 */
#include "shell/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace quorvel::shell {

void show_info_box(const std::string& caption, const std::string& text, int* argc, char*** argv) {
  if (!gtk_init_check(argc, argv)) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace quorvel::shell

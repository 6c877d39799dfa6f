// An information message box owned by no window, with one OK button. Without a display the text
// goes to the standard error stream instead.
#pragma once

#include <string>

namespace quorvel::shell {

void show_info_box(const std::string& caption, const std::string& text, int* argc, char*** argv);

}  // namespace quorvel::shell

/*
 * Checks an operation name by exact linear search through the fixed list of granted shell
 * operations.
 */
#include "config/app_config.h"

#include <algorithm>

namespace quorvel::config {

bool is_granted(std::string_view operation) {
  return std::find(granted_operations.begin(), granted_operations.end(), operation) !=
         granted_operations.end();
}

}  // namespace quorvel::config

/*
 * Builds `CommandError` values and writes them as the two-member JSON object that replies carry.
 */
#include "main/command_error.h"

namespace quorvel {

CommandError new_error(std::string_view code, std::string_view message) {
  return CommandError{std::string(code), std::string(message)};
}

nlohmann::ordered_json serialize_command_error(CommandError error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = std::move(error.code);
  out["message"] = std::move(error.message);
  return out;
}

}  // namespace quorvel

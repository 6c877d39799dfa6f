// Until the command dispatcher is part of the build: the 15 command names are recognised and
// answered `internal`, every other name is left to the shell.
#include <array>

#include "main/dispatcher.h"

namespace quorvel {

bool command_dispatch(const Dispatcher&, std::string_view name, nlohmann::json,
                      ReplyChannel reply) {
  static constexpr std::array<std::string_view, 15> names = {
      "auth_login",        "auth_restore",      "auth_validate",        "auth_logout",
      "auth_saved_login",  "auth_forget_login", "auth_protected_check", "market_start",
      "market_stop",       "market_ack",        "market_channels",      "market_request",
      "market_diagnostic", "alert_signal",      "preview_alert_sound"};
  for (auto known : names) {
    if (known == name) {
      reply(
          CommandReply::error(new_error(code::internal, std::string(name) + " is not built yet.")));
      return true;
    }
  }
  return false;
}

}  // namespace quorvel

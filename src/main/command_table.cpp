// Wires each command name to the module that implements it.
#include "auth/account_commands.h"
#include "main/dispatcher.h"
#include "market/market_commands.h"
#include "notifications/alert_commands.h"

namespace quorvel {
namespace {

// A command whose module is not part of this build yet.
template <class... Args>
auto not_built(std::string name) {
  return [name](const CommandEnv&, Args..., ReplyChannel reply) {
    reply(CommandReply::error(new_error(code::internal, name + " is not built yet.")));
  };
}

}  // namespace

CommandHandlers default_command_handlers() {
  CommandHandlers h;
  h.auth_login = auth_login;
  h.auth_restore = auth_restore;
  h.auth_validate = auth_validate;
  h.auth_logout = auth_logout;
  h.auth_saved_login = auth_saved_login;
  h.auth_forget_login = auth_forget_login;
  h.auth_protected_check = auth_protected_check;
  h.market_start = market_start;
  h.market_stop = market_stop;
  h.market_ack = market_ack;
  h.market_channels = market_channels;
  h.market_request = not_built<std::string, std::string, nlohmann::json>("market_request");
  h.market_diagnostic = not_built<std::string, std::string, nlohmann::json>("market_diagnostic");
  h.alert_signal = alert_signal;
  h.preview_alert_sound = preview_alert_sound;
  return h;
}

}  // namespace quorvel

// Wires each command name to the module that implements it.
#include "auth/account_commands.h"
#include "main/dispatcher.h"
#include "market/market_commands.h"
#include "market/market_request_command.h"
#include "notifications/alert_commands.h"

namespace quorvel {

// Assigns each `CommandHandlers` field the free function of the same name. A field not assigned
// here keeps whatever `CommandHandlers` gives it by default. The struct is returned by value, so a
// caller can replace single handlers in its own copy without affecting later calls.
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
  h.market_request = market_request;
  h.market_diagnostic = market_diagnostic;
  h.alert_signal = alert_signal;
  h.preview_alert_sound = preview_alert_sound;
  return h;
}

}  // namespace quorvel

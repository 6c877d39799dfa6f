// The page's calls, as the bridge hands them over: a command name and a JSON object of
// arguments. Routing:
//   "plugin:<module>|<operation>"  refused unless the window's permission list grants it; of the
//                                  granted ones the window operations below are carried out, and
//                                  the rest answers that this program does not provide it;
//   anything else                  the command dispatcher; a name it does not handle is answered
//                                  "Command <name> not found".
// Pure logic: the window and the dispatcher are passed in, so it runs without GTK.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "main/command_reply.h"

namespace quorvel::shell {

// The window operations the page may use (its title bar and drag region).
class WindowControls {
 public:
  virtual ~WindowControls() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;
};

// Answers whether it handled the name; when it did, it answers the call through the channel.
using CommandDispatch =
    std::function<bool(std::string_view name, nlohmann::json args, ReplyChannel reply)>;

struct PageCall {
  std::string name;
  nlohmann::json args;  // an object; {} when the page sent none
};

// Reads one message of the page's bridge: {"token": <text>, "name": <text>, "args": <any>}.
// A message whose token differs from `token` did not come from the app's own top frame: it gives
// nothing, as does a message that is not of this shape. A lone UTF-16 surrogate in any text of the
// message becomes U+FFFD.
std::optional<PageCall> read_page_message(std::string_view message_json, std::string_view token);

void route_call(PageCall call, const CommandDispatch& dispatch, WindowControls& window,
                ReplyChannel reply);

// The texts of the shell's own refusals.
std::string command_not_found(std::string_view name);
std::string operation_not_allowed(std::string_view name);
std::string operation_not_provided(std::string_view name);

}  // namespace quorvel::shell

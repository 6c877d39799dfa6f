// The user script injected at document start into the app's top frame. It installs
// window.__QUORVEL__ (invoke, listen), the event entry the native side calls with each event, and
// the drag-region handling. `token` marks messages of this frame; it is the only text inserted.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// The name of the script message handler the page posts to.
inline constexpr const char* message_handler_name = "quorvel";

// The function body the native side runs for one event, with the arguments `event` (the name)
// and `payload` (compact JSON text).
inline constexpr const char* deliver_event_body = "window.__QUORVEL_DELIVER__(event, payload);";

std::string bridge_script(std::string_view token);

// A fresh random token: 32 lower-case hexadecimal digits.
std::string new_bridge_token();

}  // namespace quorvel::shell

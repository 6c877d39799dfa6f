// The user script injected at document start into the app's top frame. It installs
// window.__QUORVEL__ (invoke, listen), the event entry the native side calls with each event, and
// the drag-region handling. `token` marks messages of this frame; it is the only text inserted.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// The name of the script message handler the page posts to.
inline constexpr const char* message_handler_name = "quorvel";

// The function body the native side runs for a run of events, with the arguments `count`,
// `events` and `payloads` (objects keyed "0" to count - 1: the event names and their payloads as
// compact JSON text). Each event is delivered on its own and in order; one that throws does not
// keep the others from the page.
inline constexpr const char* deliver_events_body =
    "for (let i = 0; i < count; i++) {"
    " try { window.__QUORVEL_DELIVER__(events[i], payloads[i]); }"
    " catch (error) { setTimeout(() => { throw error; }); } }";

std::string bridge_script(std::string_view token);

// A fresh random token: 32 lower-case hexadecimal digits.
std::string new_bridge_token();

}  // namespace quorvel::shell

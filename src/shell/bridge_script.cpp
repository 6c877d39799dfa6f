/*
 * Builds the document-start script of the page bridge by splicing a per-frame token into a fixed
 * JavaScript template, and makes new tokens from std::random_device. The script sends each invoke
 * as JSON with the token to the "quorvel" message handler and unpacks an [ok, value] reply.
 * Listeners are kept in one map per event and run by __QUORVEL_DELIVER__, and mouse handlers on
 * drag-region elements invoke the window's move and maximise operations.
 */
#include "shell/bridge_script.h"

#include <random>

namespace quorvel::shell {
namespace {

// "@TOKEN@" is replaced by the frame's token.
constexpr std::string_view script_template = R"JS((() => {
  "use strict";
  const TOKEN = "@TOKEN@";
  const channel = window.webkit.messageHandlers.quorvel;
  const handlers = new Map();  // event name -> Map(listener id -> handler)
  let nextListener = 1;

  // Resolves with the reply's value; rejects with the failure value exactly as sent.
  function invoke(name, args) {
    let message;
    try {
      message = JSON.stringify({ token: TOKEN, name: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then((reply) => {
      const [ok, value] = JSON.parse(reply);
      if (ok) return value;
      throw value;
    });
  }

  function listen(event, handler) {
    const id = nextListener++;
    if (!handlers.has(event)) handlers.set(event, new Map());
    handlers.get(event).set(id, handler);
    const unlisten = () => {
      const forEvent = handlers.get(event);
      if (forEvent) forEvent.delete(id);
    };
    return Promise.resolve(unlisten);
  }

  // Called by the native side, one event at a time and in emission order.
  function deliver(event, payloadText) {
    const forEvent = handlers.get(event);
    if (!forEvent || forEvent.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const handler of Array.from(forEvent.values())) {
      try {
        handler(payload);
      } catch (error) {
        // One failing handler must not keep the event from the others.
        setTimeout(() => { throw error; });
      }
    }
  }

  // Pressing the primary button on an element marked as drag region and moving moves the window;
  // a double click there toggles maximise. The move starts with the first pointer move, so that a
  // double click is not swallowed by a window move. Other elements (buttons inside the region)
  // keep their clicks.
  let dragPending = false;
  document.addEventListener("mousedown", (event) => {
    const target = event.target;
    dragPending = false;
    if (event.button !== 0 || !(target instanceof Element)) return;
    if (!target.hasAttribute("data-quorvel-drag-region")) return;
    event.preventDefault();
    if (event.detail === 2) {
      invoke("plugin:window|internal_toggle_maximize").catch(() => {});
    } else {
      dragPending = true;
    }
  });
  document.addEventListener("mousemove", (event) => {
    if (!dragPending) return;
    dragPending = false;
    if ((event.buttons & 1) === 0) return;
    invoke("plugin:window|start_dragging").catch(() => {});
  });
  document.addEventListener("mouseup", () => {
    dragPending = false;
  });

  Object.defineProperty(window, "__QUORVEL__", {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, "__QUORVEL_DELIVER__", {
    value: deliver,
    writable: false,
    configurable: false,
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view token) {
  std::string script(script_template);
  constexpr std::string_view marker = "@TOKEN@";
  // Only the first marker is replaced, and the template holds exactly one, inside a JavaScript
  // string literal. The token goes in unescaped, so it must hold no quote or backslash, which the
  // hexadecimal tokens of new_bridge_token never do. Without the marker, find would return npos
  // and replace would throw std::out_of_range.
  script.replace(script.find(marker), marker.size(), token);
  return script;
}

std::string new_bridge_token() {
  std::random_device random;  // the kernel's random source
  constexpr char digits[] = "0123456789abcdef";
  std::string token;
  // Each digit takes the low four bits of its own draw, so the 32 digits come from 32 separate
  // draws.
  for (int i = 0; i < 32; ++i) token += digits[random() % 16];
  return token;
}

}  // namespace quorvel::shell

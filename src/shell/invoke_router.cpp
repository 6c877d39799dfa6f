#include "shell/invoke_router.h"

#include "config/app_config.h"

namespace quorvel::shell {
namespace {

// The code unit of a "\uXXXX" escape starting at `at`, or nothing when `at` does not start one.
std::optional<unsigned> unicode_escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (char digit : text.substr(at + 2, 4)) {
    unit <<= 4;
    if (digit >= '0' && digit <= '9')
      unit |= static_cast<unsigned>(digit - '0');
    else if (digit >= 'a' && digit <= 'f')
      unit |= static_cast<unsigned>(digit - 'a' + 10);
    else if (digit >= 'A' && digit <= 'F')
      unit |= static_cast<unsigned>(digit - 'A' + 10);
    else
      return std::nullopt;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// JavaScript strings may hold a lone UTF-16 surrogate, which JSON.stringify writes as an escape
// and which no UTF-8 text can hold. Each such escape becomes U+FFFD, so that the call still goes
// through with the rest of its text intact; escaped backslashes and surrogate pairs are kept.
std::string with_well_formed_escapes(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  std::size_t at = 0;
  while (at < json_text.size()) {
    if (json_text[at] != '\\') {
      out += json_text[at++];
      continue;
    }
    auto unit = unicode_escape_at(json_text, at);
    if (!unit) {  // another escape: copy it whole, so that "\\u" is not read as "\u"
      out.append(json_text.substr(at, 2));
      at += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      auto next = unicode_escape_at(json_text, at + 6);
      if (next && is_low_surrogate(*next)) {
        out.append(json_text.substr(at, 12));
        at += 12;
        continue;
      }
    }
    if (is_high_surrogate(*unit) || is_low_surrogate(*unit))
      out += "\\ufffd";
    else
      out.append(json_text.substr(at, 6));
    at += 6;
  }
  return out;
}

}  // namespace

std::optional<PageCall> read_page_message(std::string_view message_json, std::string_view token) {
  auto message = nlohmann::json::parse(with_well_formed_escapes(message_json), nullptr,
                                       /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  auto sent_token = message.find("token");
  auto name = message.find("name");
  if (sent_token == message.end() || !sent_token->is_string() || *sent_token != token)
    return std::nullopt;
  if (name == message.end() || !name->is_string()) return std::nullopt;
  PageCall call{name->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null())
    call.args = std::move(*args);
  return call;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string operation_not_allowed(std::string_view name) {
  return std::string(name) + " not allowed: the window \"" +
         std::string(config::main_window.label) + "\" is not granted this operation";
}

std::string operation_not_provided(std::string_view name) {
  return std::string(name) + " is not provided by this program";
}

void route_call(PageCall call, const CommandDispatch& dispatch, WindowControls& window,
                ReplyChannel reply) {
  const std::string& name = call.name;
  if (!name.starts_with("plugin:")) {
    if (!dispatch(name, std::move(call.args), reply))
      reply(CommandReply::text(command_not_found(name)));
    return;
  }
  if (!config::is_granted(name)) return reply(CommandReply::text(operation_not_allowed(name)));

  if (name == "plugin:window|minimize") {
    window.minimize();
  } else if (name == "plugin:window|toggle_maximize" ||
             name == "plugin:window|internal_toggle_maximize") {
    window.toggle_maximize();
  } else if (name == "plugin:window|close") {
    window.close();
  } else if (name == "plugin:window|start_dragging") {
    window.start_dragging();
  } else {
    return reply(CommandReply::text(operation_not_provided(name)));
  }
  reply(CommandReply::null());
}

}  // namespace quorvel::shell

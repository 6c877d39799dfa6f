#include "shell/invoke_router.h"

#include "config/app_config.h"

namespace quorvel::shell {

std::optional<PageCall> read_page_message(std::string_view message_json, std::string_view token) {
  auto message = nlohmann::json::parse(message_json, nullptr, /*allow_exceptions=*/false);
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

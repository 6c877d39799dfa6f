// command_dispatch: the one entry for the page's 15 commands. It recognises the name byte for
// byte, reads the arguments in each command's fixed order (only the first bad one is named), and
// runs the command: the four inline market commands on the calling thread, the other eleven as
// tasks on the runtime. Every handled call is answered exactly once through its ReplyChannel.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "main/app_handle.h"
#include "main/command_reply.h"
#include "main/runtime.h"
#include "market/channel.h"
#include "market/market_state.h"
#include "notification_sound/sound_style.h"

namespace quorvel {

// What the shell hands a command besides the page's arguments.
struct CommandEnv {
  std::shared_ptr<AppHandle> app;
  AuthState auth;
  MarketState market;
  Runtime* runtime = nullptr;
};

struct AlertSignalArgs {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<bool> system;
  std::optional<bool> sound;
  std::optional<SoundStyle> sound_style;
  std::optional<std::uint8_t> sound_volume;
};

struct PreviewSoundArgs {
  std::optional<SoundStyle> sound_style;
  std::optional<std::uint8_t> sound_volume;
};

// One function per command, called with the arguments already read and checked. Task commands
// are called on a task thread and may answer later, from any thread.
struct CommandHandlers {
  using Env = const CommandEnv&;
  std::function<void(Env, std::string username, std::string password, bool remember, ReplyChannel)>
      auth_login;
  std::function<void(Env, ReplyChannel)> auth_restore;
  std::function<void(Env, ReplyChannel)> auth_validate;
  std::function<void(Env, ReplyChannel)> auth_logout;
  std::function<void(Env, ReplyChannel)> auth_saved_login;
  std::function<void(Env, ReplyChannel)> auth_forget_login;
  std::function<void(Env, ReplyChannel)> auth_protected_check;
  std::function<void(Env, std::string scope_id, ReplyChannel)> market_start;
  std::function<void(Env, std::string context, ReplyChannel)> market_stop;
  std::function<void(Env, std::string context, std::uint64_t sequence, ReplyChannel)> market_ack;
  std::function<void(Env, std::string context, ChannelList channels, ReplyChannel)> market_channels;
  std::function<void(Env, std::string context, std::string operation, nlohmann::json input,
                     ReplyChannel)>
      market_request;
  std::function<void(Env, std::string context, std::string event, nlohmann::json details,
                     ReplyChannel)>
      market_diagnostic;
  std::function<void(Env, AlertSignalArgs, ReplyChannel)> alert_signal;
  std::function<void(Env, PreviewSoundArgs, ReplyChannel)> preview_alert_sound;
};

// The program's own command functions.
CommandHandlers default_command_handlers();

struct Dispatcher {
  CommandEnv env;
  CommandHandlers handlers;
};

// Answers whether the name is one of the 15 commands. For those the reply is sent through `reply`
// (before returning for inline commands, later from a task for the others). For any other name
// nothing runs and the shell answers "Command {} not found". A task owns copies of the environment
// and of its command's handler, so it never refers back to `dispatcher`; `env.runtime` must be set.
// Argument reading and its error texts: main/argument_reader.h.
bool command_dispatch(const Dispatcher& dispatcher, std::string_view name, nlohmann::json args,
                      ReplyChannel reply);

}  // namespace quorvel

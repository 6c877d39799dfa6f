/*
 * Turns a command name and its JSON arguments into one call of the matching CommandHandlers
 * member. command_dispatch looks the name up in a fixed table. The entry's pack function bundles
 * the environment, the handler, the arguments and the reply channel into a Call. Inline entries
 * run that call at once on the caller's thread; task entries hand it to the runtime's task pool.
 * Inside the call, the command's read_and_run_* function reads each argument through an
 * ArgumentReader. It then either answers with the reader's failure text or passes the read values
 * to the handler.
 */
#include "main/dispatcher.h"

#include <array>
#include <cassert>
#include <utility>

#include "main/argument_reader.h"

namespace quorvel {
namespace {

using nlohmann::json;
using Env = const CommandEnv&;

// One call packed with everything it needs: a copy of the environment, the command's handler, the
// arguments and the reply channel. Task commands run it later on the runtime.
using Call = std::function<void()>;

// Each read_and_run_* reads its command's arguments in the command's order and, when they are
// good, runs the handler; an argument error is answered in the text form.

template <class Handler>
void run_without_arguments(Env env, const Handler& handler, const json&, ReplyChannel reply) {
  // There are no arguments to read, so the JSON is ignored unchecked and the handler gets only the
  // environment and the reply channel.
  handler(env, std::move(reply));
}

void read_and_run_auth_login(Env env, const decltype(CommandHandlers::auth_login)& handler,
                             const json& args, ReplyChannel reply) {
  ArgumentReader read("auth_login", args);
  auto username = read.text("username");
  auto password = read.text("password");
  auto remember = read.boolean("remember");
  // Failure is tested once, after every field has been asked for; the optionals below are
  // dereferenced only when the reader reports no failure.
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  // The strings are moved out of their optionals because nothing reads them again; remember is
  // passed as a plain bool.
  handler(env, std::move(*username), std::move(*password), *remember, std::move(reply));
}

void read_and_run_market_start(Env env, const decltype(CommandHandlers::market_start)& handler,
                               const json& args, ReplyChannel reply) {
  ArgumentReader read("market_start", args);
  auto scope_id = read.text("scopeId");
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  handler(env, std::move(*scope_id), std::move(reply));
}

void read_and_run_market_stop(Env env, const decltype(CommandHandlers::market_stop)& handler,
                              const json& args, ReplyChannel reply) {
  ArgumentReader read("market_stop", args);
  auto context = read.text("context");
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  handler(env, std::move(*context), std::move(reply));
}

void read_and_run_market_ack(Env env, const decltype(CommandHandlers::market_ack)& handler,
                             const json& args, ReplyChannel reply) {
  ArgumentReader read("market_ack", args);
  auto context = read.text("context");
  // The sequence is read as an unsigned 64-bit number, the type market_ack's handler takes.
  auto sequence = read.u64("sequence");
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  handler(env, std::move(*context), *sequence, std::move(reply));
}

void read_and_run_market_channels(Env env,
                                  const decltype(CommandHandlers::market_channels)& handler,
                                  const json& args, ReplyChannel reply) {
  ArgumentReader read("market_channels", args);
  auto context = read.text("context");
  // Read as a ChannelList, the type the market_channels handler takes as its third parameter.
  auto channels = read.channels("channels");
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  handler(env, std::move(*context), std::move(*channels), std::move(reply));
}

void read_and_run_market_request(Env env, const decltype(CommandHandlers::market_request)& handler,
                                 const json& args, ReplyChannel reply) {
  ArgumentReader read("market_request", args);
  auto context = read.text("context");
  auto operation = read.text("operation");
  // The input can be any JSON value and is handed to the handler as read.
  auto input = read.value("input");
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  handler(env, std::move(*context), std::move(*operation), std::move(*input), std::move(reply));
}

void read_and_run_market_diagnostic(Env env,
                                    const decltype(CommandHandlers::market_diagnostic)& handler,
                                    const json& args, ReplyChannel reply) {
  ArgumentReader read("market_diagnostic", args);
  auto context = read.text("context");
  auto event = read.text("event");
  auto details = read.value("details");
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  handler(env, std::move(*context), std::move(*event), std::move(*details), std::move(reply));
}

void read_and_run_alert_signal(Env env, const decltype(CommandHandlers::alert_signal)& handler,
                               const json& args, ReplyChannel reply) {
  ArgumentReader read("alert_signal", args);
  // Every alert field is read with an optional reader, and AlertSignalArgs stores each as a
  // std::optional, so an alert may carry any subset of them.
  auto title = read.optional_text("title");
  auto body = read.optional_text("body");
  auto system = read.optional_boolean("system");
  auto sound = read.optional_boolean("sound");
  auto sound_style = read.optional_sound_style("soundStyle");
  auto sound_volume = read.optional_volume("soundVolume");
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  // The designated initialisers follow AlertSignalArgs' member order, which C++20 requires of
  // designated initialisation.
  AlertSignalArgs alert{.title = std::move(*title),
                        .body = std::move(*body),
                        .system = *system,
                        .sound = *sound,
                        .sound_style = *sound_style,
                        .sound_volume = *sound_volume};
  handler(env, std::move(alert), std::move(reply));
}

void read_and_run_preview_alert_sound(Env env,
                                      const decltype(CommandHandlers::preview_alert_sound)& handler,
                                      const json& args, ReplyChannel reply) {
  ArgumentReader read("preview_alert_sound", args);
  auto sound_style = read.optional_sound_style("soundStyle");
  auto sound_volume = read.optional_volume("soundVolume");
  if (read.failed()) return reply(CommandReply::text(read.failure()));
  // Built in place with designated initialisers in PreviewSoundArgs' member order.
  handler(env, PreviewSoundArgs{.sound_style = *sound_style, .sound_volume = *sound_volume},
          std::move(reply));
}

// Packs a call of the command whose handler is `Member`, to be run by `ReadAndRun`.
template <auto Member, auto ReadAndRun>
Call pack(const Dispatcher& dispatcher, json args, ReplyChannel reply) {
  // The lambda copies the environment and the handler rather than pointing at the dispatcher, so a
  // task queued on the runtime needs nothing from it. The arguments and reply channel are moved
  // in, and mutable lets the reply be moved out when the call runs.
  return [env = dispatcher.env, handler = dispatcher.handlers.*Member, args = std::move(args),
          reply = std::move(reply)]() mutable { ReadAndRun(env, handler, args, std::move(reply)); };
}

// inline_ runs the call on the caller's thread before command_dispatch returns; task queues it on
// the runtime's task pool.
enum class Runs { inline_, task };

struct Command {
  std::string_view name;
  Runs runs;
  // Each entry points at a pack<Member, ReadAndRun> instantiation, so the handler member and
  // argument reader are bound at compile time.
  Call (*pack)(const Dispatcher&, json, ReplyChannel);
};

using H = CommandHandlers;
// One instantiation serves all six argument-less auth commands, since they share the handler type
// std::function<void(Env, ReplyChannel)>.
constexpr auto no_arguments = run_without_arguments<decltype(H::auth_restore)>;

// The count of 15 is part of the type. A new command needs this count raised, an entry added, and
// find_command's 10-to-20-byte bounds kept true for its name.
constexpr std::array<Command, 15> commands{{
    {"auth_login", Runs::task, pack<&H::auth_login, read_and_run_auth_login>},
    {"auth_restore", Runs::task, pack<&H::auth_restore, no_arguments>},
    {"auth_validate", Runs::task, pack<&H::auth_validate, no_arguments>},
    {"auth_logout", Runs::task, pack<&H::auth_logout, no_arguments>},
    {"auth_saved_login", Runs::task, pack<&H::auth_saved_login, no_arguments>},
    {"auth_forget_login", Runs::task, pack<&H::auth_forget_login, no_arguments>},
    {"auth_protected_check", Runs::task, pack<&H::auth_protected_check, no_arguments>},
    {"market_start", Runs::inline_, pack<&H::market_start, read_and_run_market_start>},
    {"market_stop", Runs::inline_, pack<&H::market_stop, read_and_run_market_stop>},
    {"market_ack", Runs::inline_, pack<&H::market_ack, read_and_run_market_ack>},
    {"market_channels", Runs::inline_, pack<&H::market_channels, read_and_run_market_channels>},
    {"market_request", Runs::task, pack<&H::market_request, read_and_run_market_request>},
    {"market_diagnostic", Runs::task, pack<&H::market_diagnostic, read_and_run_market_diagnostic>},
    {"alert_signal", Runs::task, pack<&H::alert_signal, read_and_run_alert_signal>},
    {"preview_alert_sound", Runs::task,
     pack<&H::preview_alert_sound, read_and_run_preview_alert_sound>},
}};

// The names are compared byte for byte: case-sensitive, nothing trimmed.
const Command* find_command(std::string_view name) {
  // Every name is 10 to 20 bytes long; a name of another length cannot match.
  if (name.size() < 10 || name.size() > 20) return nullptr;
  // A linear scan of the 15 distinct names; the first equal one is returned.
  for (const auto& command : commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

// Returns false only for an unknown name, and then args and reply are dropped unused. A known name
// returns true even when its arguments turn out bad, because that error is answered through the
// reply.
bool command_dispatch(const Dispatcher& dispatcher, std::string_view name, json args,
                      ReplyChannel reply) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  // Packing moves args and reply into the call, so neither may be used after this line.
  Call call = command->pack(dispatcher, std::move(args), std::move(reply));
  if (command->runs == Runs::inline_) {
    // An inline call reads its arguments and runs its handler before command_dispatch returns.
    call();
  } else {
    // Only task commands need env.runtime; this check is active only in builds without NDEBUG.
    assert(dispatcher.env.runtime != nullptr);
    // spawn returns at once, and the reply is sent later from a task-pool thread.
    dispatcher.env.runtime->spawn(std::move(call));
  }
  return true;
}

}  // namespace quorvel

// The program with three command functions replaced, for the end-to-end tests of the bridge: one
// answers a value, one a CommandError, one a plain text, and market_start emits a burst of events
// from a worker thread. Everything else is the real start-up and shell.
#include <nlohmann/json.hpp>
#include <thread>

#include "main/program.h"
#include "market/market_feed.h"

using quorvel::CommandEnv;
using quorvel::CommandReply;
using quorvel::ReplyChannel;

int main(int argc, char** argv) {
  auto handlers = quorvel::default_command_handlers();

  handlers.auth_protected_check = [](const CommandEnv&, ReplyChannel reply) {
    reply(CommandReply::value(nlohmann::json{
        {"text", "盘口 \"quoted\" \\ </script> \u2028 😀"},
        {"nested", {{"list", {1, 2.5, nullptr, true, "x"}}, {"empty", nlohmann::json::object()}}},
    }));
  };
  handlers.auth_validate = [](const CommandEnv&, ReplyChannel reply) {
    reply(CommandReply::error(quorvel::errors::session_expired.make()));
  };
  handlers.preview_alert_sound = [](const CommandEnv&, quorvel::PreviewSoundArgs,
                                    ReplyChannel reply) {
    reply(CommandReply::text("提示音无法播放: \"text\" form"));
  };
  // {"scopeId": "<count>" or "<count>/<bytes>"}: a worker thread emits that many "market-feed"
  // events numbered from 0, whose text is "事件" or, with a size, that many "x".
  // "<count>/special": that many market-feed payloads as the market worker sends them (context
  // "e2e", scopeId "scope", sequence from 1), whose data {"n", "text"} holds quotes, a backslash,
  // "</script>", U+2028, U+2029 and control characters.
  handlers.market_start = [](const CommandEnv& env, std::string scope_id, ReplyChannel reply) {
    const int count = std::stoi(scope_id);
    const auto slash = scope_id.find('/');
    const bool special = slash != std::string::npos && scope_id.substr(slash + 1) == "special";
    if (special) {
      std::string text = "引号\"q\" 反斜杠\\ </script> \u2028 \u2029 ";
      for (const char control :
           {'\0', '\x01', '\b', '\t', '\n', '\f', '\r', '\x1b', '\x1f', '\x7f'})
        text.push_back(control);
      std::thread([app = env.app, count, text] {
        for (int n = 0; n < count; ++n)
          quorvel::emit_market_feed(*app, "e2e", "scope", n + 1, {{"n", n}, {"text", text}});
      }).detach();
      reply(CommandReply::value(nlohmann::json("started")));
      return;
    }
    const std::string text = slash == std::string::npos
                                 ? "事件"
                                 : std::string(std::stoul(scope_id.substr(slash + 1)), 'x');
    std::thread([events = env.app->events, count, text] {
      for (int n = 0; n < count; ++n)
        events->emit("market-feed", nlohmann::json{{"n", n}, {"text", text}}.dump());
    }).detach();
    reply(CommandReply::value(nlohmann::json("started")));
  };

  return quorvel::run_program(argc, argv, std::move(handlers));
}

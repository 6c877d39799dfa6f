// One message of the page's bridge, {"token","name","args"}, read and routed as the shell does:
// window operations, refusals, and the 15 commands with their argument readers. The inline market
// commands run for real on an empty market state; the others run stand-ins that apply the
// command's own input checks (market requests, page diagnostics) and answer at once.
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string_view>

#include "main/dispatcher.h"
#include "market/diagnostics_filter.h"
#include "market/market_commands.h"
#include "market/market_request.h"
#include "shell/invoke_router.h"

namespace {

using namespace quorvel;
using nlohmann::json;

constexpr std::string_view kToken = "fuzz-token";

class NoWindow : public shell::WindowControls {
 public:
  void minimize() override {}
  void toggle_maximize() override {}
  void close() override {}
  void start_dragging() override {}
};

CommandHandlers fuzz_handlers() {
  const auto answer = [](ReplyChannel& reply) { reply(CommandReply::null()); };
  CommandHandlers h;
  h.auth_login = [answer](auto&, std::string, std::string, bool, ReplyChannel r) { answer(r); };
  h.auth_restore = [answer](auto&, ReplyChannel r) { answer(r); };
  h.auth_validate = h.auth_restore;
  h.auth_logout = h.auth_restore;
  h.auth_saved_login = h.auth_restore;
  h.auth_forget_login = h.auth_restore;
  h.auth_protected_check = h.auth_restore;
  // A real start would launch a worker thread that talks to the service.
  h.market_start = [answer](auto&, std::string, ReplyChannel r) { answer(r); };
  h.market_stop = market_stop;
  h.market_ack = market_ack;
  h.market_channels = market_channels;
  h.market_request = [](auto&, std::string, std::string operation, json input, ReplyChannel r) {
    auto request = build_market_request(operation, input);
    r(request ? CommandReply::null() : CommandReply::error(std::move(request).error()));
  };
  h.market_diagnostic = [](auto&, std::string context, std::string event, json details,
                           ReplyChannel r) {
    auto line = page_diagnostic_details(event, details, context);
    r(line ? CommandReply::value(line.value()) : CommandReply::error(std::move(line).error()));
  };
  h.alert_signal = [answer](auto&, AlertSignalArgs, ReplyChannel r) { answer(r); };
  h.preview_alert_sound = [answer](auto&, PreviewSoundArgs, ReplyChannel r) { answer(r); };
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Runtime runtime(1, 1);
  static const Dispatcher dispatcher{CommandEnv{nullptr, {}, {}, &runtime}, fuzz_handlers()};
  static NoWindow window;

  auto call =
      shell::read_page_message(std::string_view(reinterpret_cast<const char*>(data), size), kToken);
  if (!call) return 0;

  // Every routed call is answered exactly once, possibly later from the runtime.
  auto answered = std::make_shared<std::promise<CommandReply>>();
  auto reply = answered->get_future();
  const auto dispatch = [](std::string_view name, json args, ReplyChannel channel) {
    return command_dispatch(dispatcher, name, std::move(args), std::move(channel));
  };
  shell::route_call(std::move(*call), dispatch, window,
                    [answered](CommandReply r) { answered->set_value(std::move(r)); });
  const CommandReply answer = reply.get();
  if (json::parse(answer.json_text, nullptr, false).is_discarded()) std::abort();
  return 0;
}

/*
 * Runs the two market commands as jobs on the blocking pool. Each first checks the context with
 * current_connection on the calling thread and answers a failure there directly. Otherwise it
 * wraps the reply channel in a shared OnceReply with a fallback answer. It captures copies of the
 * handles the job needs, so the job answers once from the pool thread.
 */
#include "market/market_request_command.h"

#include <exception>
#include <memory>
#include <utility>

#include "main/once_reply.h"
#include "market/diagnostics.h"
#include "market/diagnostics_filter.h"
#include "market/market_http.h"
#include "market/market_request.h"

namespace quorvel {
namespace {

// The blocking job of market_diagnostic.
void write_market_diagnostic(const AppHandle& app, std::string_view event,
                             const nlohmann::json& details) {
  append_diagnostics(app, event, details);
}

}  // namespace

void market_request(const CommandEnv& env, std::string context, std::string operation,
                    nlohmann::json input, ReplyChannel reply) {
  auto connection = current_connection(env.market, context);
  if (!connection) return reply(CommandReply::error(std::move(connection).error()));

  // The second argument is what OnceReply answers if the job never calls send, for example after
  // an early return.
  auto once = std::make_shared<OnceReply>(std::move(reply),
                                          CommandReply::error(errors::market_read_failed.make()));
  env.runtime->spawn_blocking([once, app = env.app, auth = env.auth,
                               connection = std::move(connection).value(),
                               operation = std::move(operation), input = std::move(input)] {
    if (!app) return;  // no application: answered as a job that failed
    try {
      // Errors from building, sending or decoding come back in the Result and are answered. Only
      // an exception skips the send.
      auto result =
          run_market_request_text(operation, input, [&](const MarketHttpRequest& request) {
            return market_request_http_reply(*app, auth, connection, request);
          });
      // Moved on, not copied: a reply's text runs to 20 MiB.
      once->send(result ? CommandReply::compact_text(std::move(result).value())
                        : CommandReply::error(std::move(result).error()));
    } catch (const std::exception&) {
      // Unanswered: OnceReply answers `internal` when the last copy goes.
    }
  });
}

void market_diagnostic(const CommandEnv& env, std::string context, std::string event,
                       nlohmann::json details, ReplyChannel reply) {
  auto connection = current_connection(env.market, context);
  if (!connection) return reply(CommandReply::error(std::move(connection).error()));
  // The event and details are checked and filtered before any job is queued, so a refused one
  // answers its error at once.
  auto written = page_diagnostic_details(event, details, connection.value().context);
  if (!written) return reply(CommandReply::error(std::move(written).error()));

  // Null is both the fallback and the answer sent, so a missing app or a failed write still
  // answers null.
  auto once = std::make_shared<OnceReply>(std::move(reply), CommandReply::null());
  env.runtime->spawn_blocking(
      [once, app = env.app, event = std::move(event), written = std::move(written).value()] {
        if (app) write_market_diagnostic(*app, event, written);
        once->send(CommandReply::null());
      });
}

}  // namespace quorvel

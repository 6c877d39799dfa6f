/*
 * Runs the four market commands on the dispatcher's thread, each replying once without waiting.
 * start_market_connection stops the previous connection, stores a new MarketWorker with the
 * queue's sender, a fresh context and a shared stop flag, then hands the receiver to a launcher.
 * The other commands look the connection up by context and either set its stop flag or post to its
 * queue with try_send, turning a full queue into an error.
 */
#include "market/market_commands.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "market/channel_rules.h"
#include "market/diagnostics.h"
#include "market/push_connection.h"

namespace quorvel {
namespace {

// Turns a Result<void> into the null reply on success, or into the error reply carrying its
// CommandError.
CommandReply null_or_error(const Result<void>& result) {
  return result ? CommandReply::null() : CommandReply::error(result.error());
}

WorkerDeps production_worker_deps(std::shared_ptr<AppHandle> app) {
  // The writer holds the shared AppHandle, keeping it alive as long as the worker and its push
  // attempt hold the writer; a null handle drops every line.
  DiagnosticsWriter diagnostics = [app](std::string_view event, const nlohmann::json& details) {
    if (app) append_diagnostics(*app, event, details);
  };
  // The same writer is given to the push attempt and to the worker, so both write to this
  // process's log.
  return WorkerDeps{
      .attempt = push_attempt(production_push_deps(diagnostics)),
      .clock = system_worker_clock(),
      .diagnostics = diagnostics,
  };
}

}  // namespace

bool launch_worker_thread(WorkerSetup setup) {
  try {
    std::thread([setup = std::move(setup)]() mutable {
      // Copied before setup is moved into the worker, so the catch below can still reach the flag.
      const StopFlag stop = setup.stop;
      try {
        auto deps = production_worker_deps(setup.app);
        run_market_worker(std::move(setup), std::move(deps));
      } catch (const std::exception& failure) {
        // Only setting the worker up can get here; the worker reports its own failures.
        std::fprintf(stderr, "quorvel: market worker did not start: %s\n", failure.what());
        stop->store(true);  // a worker that failed is a stopped connection
      }
    }).detach();
    // True as soon as the thread exists; a later failure inside it shows only on stderr and in the
    // stop flag.
    return true;
  } catch (const std::exception&) {  // the system refused a new thread
    return false;
  }
}

Result<std::string> start_market_connection(const CommandEnv& env, std::string scope_id,
                                            const WorkerLauncher& launch) {
  // Runs before the new worker is stored, so it acts on the previous connection.
  stop_worker(env.market);
  std::string context = next_context();
  WorkerQueue queue = make_worker_queue(kWorkerQueueCapacity);
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);

  // Stored before launching, so commands that arrive right after the reply find the connection;
  // the receiver travels only in setup.
  store_worker(env.market, MarketWorker{std::move(queue.sender), context, scope_id, stop});
  WorkerSetup setup{
      env.app, env.auth, context, std::move(scope_id), stop, std::move(queue.receiver)};
  if (!launch(std::move(setup))) {
    // A stored connection without a worker could never deliver: stop it so every command for it
    // answers cancelled, and report the start as failed.
    stop->store(true);
    return errors::connection_state_unavailable;
  }
  return context;
}

void stop_market_connection(const MarketState& state, const std::string& context) {
  auto connection = current_connection(state, context);
  if (connection) connection.value().stop->store(true);
}

Result<void> queue_market_ack(const MarketState& state, const std::string& context,
                              std::uint64_t sequence) {
  auto connection = current_connection(state, context);
  if (!connection) return std::move(connection).error();
  // try_send never waits: a full queue answers ack_backlog instead of blocking the window's
  // thread.
  if (!connection.value().queue.try_send(Ack{sequence})) return errors::ack_backlog;
  return {};
}

Result<void> queue_market_channels(const MarketState& state, const std::string& context,
                                   ChannelList channels) {
  // The list is checked first: a bad list is refused whatever the context.
  if (!channel_list_allowed(channels)) return errors::channels_invalid;
  auto connection = current_connection(state, context);
  if (!connection) return std::move(connection).error();
  if (!connection.value().queue.try_send(Channels{std::move(channels)})) {
    return errors::channels_too_fast;
  }
  return {};
}

void market_start(const CommandEnv& env, std::string scope_id, ReplyChannel reply) {
  auto context = start_market_connection(env, std::move(scope_id), launch_worker_thread);
  // On success the reply value is the context as a JSON string.
  reply(context ? CommandReply::value(nlohmann::json(context.value()))
                : CommandReply::error(context.error()));
}

void market_stop(const CommandEnv& env, std::string context, ReplyChannel reply) {
  stop_market_connection(env.market, context);
  // Always null, whether or not the context named a current connection.
  reply(CommandReply::null());
}

void market_ack(const CommandEnv& env, std::string context, std::uint64_t sequence,
                ReplyChannel reply) {
  reply(null_or_error(queue_market_ack(env.market, context, sequence)));
}

void market_channels(const CommandEnv& env, std::string context, ChannelList channels,
                     ReplyChannel reply) {
  reply(null_or_error(queue_market_channels(env.market, context, std::move(channels))));
}

}  // namespace quorvel

// The four market commands that complete inside the dispatcher, on the window's thread:
// market_start, market_stop, market_ack and market_channels. None of them waits: the worker is
// reached only through its queue (sends never block) and its stop flag.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "main/dispatcher.h"
#include "main/result.h"
#include "market/market_worker.h"

namespace quorvel {

// Starts the worker thread for a new connection. Answers false when no thread could be started.
using WorkerLauncher = std::function<bool(WorkerSetup)>;

// A detached plain thread running run_market_worker with the production push attempt.
bool launch_worker_thread(WorkerSetup setup);

// Stops the previous connection, numbers and stores the new one and hands it to `launch`.
// Answers the new context.
Result<std::string> start_market_connection(const CommandEnv& env, std::string scope_id,
                                            const WorkerLauncher& launch);

// Sets the stop flag of the connection named `context`; anything else is left as it is.
void stop_market_connection(const MarketState& state, const std::string& context);

Result<void> queue_market_ack(const MarketState& state, const std::string& context,
                              std::uint64_t sequence);

Result<void> queue_market_channels(const MarketState& state, const std::string& context,
                                   ChannelList channels);

// The command handlers, as the dispatcher calls them.
void market_start(const CommandEnv& env, std::string scope_id, ReplyChannel reply);
void market_stop(const CommandEnv& env, std::string context, ReplyChannel reply);
void market_ack(const CommandEnv& env, std::string context, std::uint64_t sequence,
                ReplyChannel reply);
void market_channels(const CommandEnv& env, std::string context, ChannelList channels,
                     ReplyChannel reply);

}  // namespace quorvel

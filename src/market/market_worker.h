// The market worker: one plain thread per market connection. It announces each push connection
// attempt to the page ("connecting"), runs the attempt, reports its end ("disconnected") to the
// page and the diagnostics log, and waits with a growing back-off (1, 2, 4, 8, then 10 s; back to
// 1 s after a connection that lasted over 60 s) before the next one, serving the worker queue
// while it waits. It ends when it sees its stop flag or its queue closed, or after a disconnection
// caused by back-pressure (a reason containing "积压"), when it sets the flag itself.
//
// The ledger, the wanted channels and the recovery positions live as long as the worker and are
// lent to each attempt.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "main/app_handle.h"
#include "market/ack_ledger.h"
#include "market/market_state.h"
#include "market/worker_queue.h"

namespace quorvel {

// Channel name -> generation the page wants.
using DesiredChannels = std::map<std::string, std::string>;
// Channel name -> the last stream position seen on it, {"epoch", "offset"}.
using RecoveryPositions = std::map<std::string, nlohmann::json>;

// Monotonic time and the worker's one way of waiting. Tests replace it to run the back-off
// without real delays.
class WorkerClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WorkerClock() = default;
  virtual time_point now() = 0;
  // Waits at most `slice` for one command on `queue`.
  virtual Received receive(WorkerReceiver& queue, std::chrono::milliseconds slice) = 0;
};

// The steady clock and a real wait on the queue.
std::shared_ptr<WorkerClock> system_worker_clock();

// What one push connection attempt is lent by the worker, for the duration of the call.
struct AttemptEnv {
  const AppHandle& app;
  const AuthState& auth;
  const std::string& context;
  const std::string& scope_id;
  const StopFlag& stop;
  WorkerReceiver& queue;
  AckLedger& ledger;
  RecoveryPositions& recovery_positions;
  DesiredChannels& desired_channels;
  WorkerClock::time_point attempt_start;
  WorkerClock& clock;
};

// The end reason of an attempt; none when it ended because it saw the stop flag set.
using AttemptOutcome = std::optional<std::string>;
using PushAttempt = std::function<AttemptOutcome(AttemptEnv&)>;

// One line for the diagnostics log: the event name and its details.
using DiagnosticsWriter =
    std::function<void(std::string_view event, const nlohmann::json& details)>;

// What market_start moves into the worker thread.
struct WorkerSetup {
  std::shared_ptr<AppHandle> app;
  AuthState auth;
  std::string context;
  std::string scope_id;
  StopFlag stop;
  WorkerReceiver queue;
};

// How the worker reaches the outside: the push attempt, time, the diagnostics log.
struct WorkerDeps {
  PushAttempt attempt;
  std::shared_ptr<WorkerClock> clock;
  DiagnosticsWriter diagnostics;
};

// The thread body. Returns once the connection has stopped.
void run_market_worker(WorkerSetup setup, WorkerDeps deps);

// Replaces the wanted channels with `channels` (a repeated name: the later generation wins) and
// drops the recovery position of every channel that left the list or changed its generation.
void apply_channels(DesiredChannels& desired, RecoveryPositions& positions,
                    const ChannelList& channels);

// Applies one command from the queue: an acknowledgement to the ledger, a channel list to the
// two maps.
void apply_worker_command(const WorkerCommand& command, AckLedger& ledger, DesiredChannels& desired,
                          RecoveryPositions& positions);

// The failure count after an attempt that lasted `elapsed`: 1 after one over 60 s, else one more
// (saturating).
std::uint32_t next_failure_count(std::uint32_t count, std::chrono::nanoseconds elapsed);

// min(500 ms x 2^min(count, 5), 10 s).
std::chrono::milliseconds backoff_delay(std::uint32_t failure_count);

}  // namespace quorvel

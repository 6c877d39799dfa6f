#include "market/market_worker.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

#include "market/market_feed.h"
#include "util/whole_milliseconds.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

constexpr auto kWaitSlice = 100ms;
constexpr auto kLongAttempt = 60s;
constexpr char kWorkerFailed[] = "行情连接意外中断，重新连接。";

class SystemWorkerClock final : public WorkerClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  Received receive(WorkerReceiver& queue, std::chrono::milliseconds slice) override {
    return queue.receive_for(slice);
  }
};

// "connecting": skipped when the connection is stopping or the ledger has no room; a failed emit
// keeps its ledger entry until an acknowledgement covers it.
void send_connecting(const WorkerSetup& s, AckLedger& ledger) {
  if (s.stop->load()) return;
  const nlohmann::json data = {{"type", "connecting"}};
  const auto text = compact_json(data);
  const auto sequence = ledger.reserve(text->size());
  if (!sequence) return;
  emit_market_feed(*s.app, s.context, s.scope_id, *sequence, data);
}

// "disconnected" is charged the reason's bytes and reaches the page even when the ledger refuses
// it: then it takes the next number untracked.
void send_disconnected(const WorkerSetup& s, AckLedger& ledger, const std::string& reason,
                       bool overloaded) {
  const nlohmann::json data = {
      {"overloaded", overloaded}, {"reason", reason}, {"type", "disconnected"}};
  const auto reserved = ledger.reserve(reason.size());
  const std::uint64_t sequence = reserved ? *reserved : ledger.issue_untracked();
  emit_market_feed(*s.app, s.context, s.scope_id, sequence, data);
}

struct WorkerOwned {
  AckLedger ledger;
  DesiredChannels desired;
  RecoveryPositions positions;
  WorkerClock::time_point attempt_start{};
};

void log_disconnected(WorkerDeps& deps, const WorkerOwned& owned, const std::string& reason,
                      std::chrono::nanoseconds elapsed) {
  deps.diagnostics("disconnected", {{"channels", owned.desired.size()},
                                    {"elapsed_ms", whole_milliseconds(elapsed)},
                                    {"reason", reason},
                                    {"unacked", owned.ledger.outstanding()}});
}

// Serves the queue in fixed slices until the deadline passes or the stop flag is seen. Answers
// false when the queue closed: no one can reach this connection any more.
bool wait_serving_queue(WorkerSetup& s, WorkerClock& clock, WorkerClock::time_point deadline,
                        WorkerOwned& owned) {
  while (clock.now() < deadline && !s.stop->load()) {
    const Received got = clock.receive(s.queue, kWaitSlice);
    if (got.kind == Received::Kind::closed) return false;
    if (got.kind == Received::Kind::command) {
      apply_worker_command(got.command, owned.ledger, owned.desired, owned.positions);
    }
  }
  return true;
}

// Attempts, disconnections and waits until the connection stops.
void run_attempts(WorkerSetup& s, WorkerDeps& deps, WorkerOwned& owned) {
  WorkerClock& clock = *deps.clock;
  std::uint32_t failures = 0;
  while (!s.stop->load()) {
    owned.attempt_start = clock.now();
    send_connecting(s, owned.ledger);

    AttemptEnv env{.app = *s.app,
                   .auth = s.auth,
                   .context = s.context,
                   .scope_id = s.scope_id,
                   .stop = s.stop,
                   .queue = s.queue,
                   .ledger = owned.ledger,
                   .recovery_positions = owned.positions,
                   .desired_channels = owned.desired,
                   .attempt_start = owned.attempt_start,
                   .clock = clock};
    const AttemptOutcome reason = deps.attempt(env);
    const auto elapsed = clock.now() - owned.attempt_start;
    if (s.stop->load()) break;
    if (!reason) {
      // An attempt answers no reason only once it saw the flag; keep the connection stopped.
      s.stop->store(true);
      break;
    }

    log_disconnected(deps, owned, *reason, elapsed);
    const bool overloaded = reason->find("积压") != std::string::npos;
    send_disconnected(s, owned.ledger, *reason, overloaded);
    if (overloaded) {
      s.stop->store(true);  // the page starts a new connection
      break;
    }

    failures = next_failure_count(failures, elapsed);
    const auto deadline = clock.now() + backoff_delay(failures);
    if (!wait_serving_queue(s, clock, deadline, owned)) break;
  }
}

// A failure that escaped the loop (no memory, the TLS library refusing) ends the connection, but
// never silently: it is logged, and the page is told as after back-pressure, so it starts anew.
// The report itself may fail the same way; then it is cut short, and the worker still ends in
// order.
void report_worker_failure(WorkerSetup& s, WorkerDeps& deps, WorkerOwned& owned,
                           const char* what) noexcept {
  s.stop->store(true);
  std::fprintf(stderr, "quorvel: market worker %s failed: %s\n", s.context.c_str(), what);
  try {
    log_disconnected(deps, owned, kWorkerFailed, deps.clock->now() - owned.attempt_start);
  } catch (...) {
    // The page is still told below.
  }
  try {
    send_disconnected(s, owned.ledger, kWorkerFailed, /*overloaded=*/true);
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

}  // namespace

std::shared_ptr<WorkerClock> system_worker_clock() {
  return std::make_shared<SystemWorkerClock>();
}

void run_market_worker(WorkerSetup s, WorkerDeps deps) {
  deps.diagnostics("worker_started", {{"context", s.context}});
  WorkerOwned owned;
  try {
    run_attempts(s, deps, owned);
  } catch (const std::exception& failure) {
    report_worker_failure(s, deps, owned, failure.what());
  } catch (...) {
    report_worker_failure(s, deps, owned, "unknown exception");
  }
  deps.diagnostics("worker_stopped", {{"context", s.context}});
}

void apply_channels(DesiredChannels& desired, RecoveryPositions& positions,
                    const ChannelList& channels) {
  DesiredChannels wanted;
  for (const Channel& c : channels) wanted[c.channel] = c.generation;

  const auto generation_in = [](const DesiredChannels& map, const std::string& name) {
    const auto it = map.find(name);
    return it == map.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  std::erase_if(positions, [&](const auto& entry) {
    return generation_in(desired, entry.first) != generation_in(wanted, entry.first);
  });
  desired = std::move(wanted);
}

void apply_worker_command(const WorkerCommand& command, AckLedger& ledger, DesiredChannels& desired,
                          RecoveryPositions& positions) {
  if (const auto* ack = std::get_if<Ack>(&command)) {
    ledger.acknowledge(ack->sequence);
  } else {
    apply_channels(desired, positions, std::get<Channels>(command).list);
  }
}

std::uint32_t next_failure_count(std::uint32_t count, std::chrono::nanoseconds elapsed) {
  if (elapsed > kLongAttempt) return 1;
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

std::chrono::milliseconds backoff_delay(std::uint32_t failure_count) {
  const auto delay = 500ms * (1u << std::min<std::uint32_t>(failure_count, 5));
  return std::min<std::chrono::milliseconds>(delay, 10s);
}

}  // namespace quorvel

// The market worker loop driven by scripted push attempts and a fake clock: what reaches the page
// and the diagnostics log, the back-off, and the state it keeps across attempts.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "market/market_commands.h"
#include "market/market_worker.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string kUnreachable = "无法连接行情推送或系统代理。";
const std::string kOverloaded = "界面处理积压，重新同步。";
const std::string kWorkerFailed = "行情连接意外中断，重新连接。";

// Virtual time: a wait slice with nothing to receive moves the clock by the slice at once.
class FakeClock final : public WorkerClock {
 public:
  time_point now() override { return now_; }
  Received receive(WorkerReceiver& queue, std::chrono::milliseconds slice) override {
    Received got = queue.try_receive();
    if (got.kind != Received::Kind::command) {
      now_ += slice;
      if (after_slice) after_slice();
    }
    return got;
  }
  void advance(std::chrono::milliseconds d) { now_ += d; }
  std::int64_t ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - time_point{}).count();
  }

  std::function<void()> after_slice;

 private:
  time_point now_{};
};

class PageRecorder final : public EventEmitter {
 public:
  void emit(const std::string& event, std::string payload) override {
    if (hook) hook(json::parse(payload)["data"]);
    std::lock_guard guard(lock_);
    EXPECT_EQ(event, "market-feed");
    payloads_.push_back(std::move(payload));
    changed_.notify_all();
  }
  std::vector<std::string> payloads() {
    std::lock_guard guard(lock_);
    return payloads_;
  }
  std::vector<json> data() {
    std::vector<json> out;
    for (const auto& p : payloads()) out.push_back(json::parse(p)["data"]);
    return out;
  }
  std::vector<std::uint64_t> sequences() {
    std::vector<std::uint64_t> out;
    for (const auto& p : payloads()) out.push_back(json::parse(p)["sequence"]);
    return out;
  }
  bool wait_for(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 10s, [&] { return payloads_.size() >= count; });
  }

  std::function<void(const json& data)> hook;  // runs before each payload is kept; may throw

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> payloads_;
};

struct LogLine {
  std::string event;
  json details;
  std::int64_t at_ms;
};

std::shared_ptr<AppHandle> app_with(std::shared_ptr<EventEmitter> events) {
  auto app = std::make_shared<AppHandle>();
  app->events = std::move(events);
  return app;
}

// One worker run: each scripted attempt is called in turn; when the script is used up the next
// attempt sets the stop flag, as a stop from the page would.
class WorkerRun {
 public:
  using Step = std::function<AttemptOutcome(AttemptEnv&)>;

  static Step fails_after(std::chrono::milliseconds lasted, std::string reason = kUnreachable) {
    return [=](AttemptEnv& env) -> AttemptOutcome {
      static_cast<FakeClock&>(env.clock).advance(lasted);
      return reason;
    };
  }

  void run() {
    WorkerSetup setup{app_with(page), AuthState{}, "7",
                      "scope|u1",     stop,        std::move(queue.receiver)};
    WorkerDeps deps{
        .attempt = [this](AttemptEnv& env) -> AttemptOutcome {
          starts_ms.push_back(clock->ms());
          if (starts_ms.size() > steps.size()) {
            env.stop->store(true);
            return std::nullopt;
          }
          return steps[starts_ms.size() - 1](env);
        },
        .clock = clock,
        .diagnostics =
            [this](std::string_view event, const json& details) {
              if (log_hook) log_hook(event);
              log.push_back({std::string(event), details, clock->ms()});
            },
    };
    run_market_worker(std::move(setup), std::move(deps));
  }

  std::vector<std::string> log_events() const {
    std::vector<std::string> out;
    for (const auto& line : log) out.push_back(line.event);
    return out;
  }
  std::vector<std::string> page_types() {
    std::vector<std::string> out;
    for (const auto& d : page->data()) out.push_back(d["type"]);
    return out;
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<PageRecorder> page = std::make_shared<PageRecorder>();
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  WorkerQueue queue = make_worker_queue(kWorkerQueueCapacity);
  std::vector<Step> steps;
  std::vector<std::int64_t> starts_ms;
  std::vector<LogLine> log;
  std::function<void(std::string_view event)> log_hook;  // runs before each line; may throw
};

TEST(MarketWorker, BackOffDoublesToTenSeconds) {
  WorkerRun w;
  w.steps.assign(7, WorkerRun::fails_after(0ms));
  w.run();

  std::vector<std::int64_t> waits;
  for (std::size_t i = 1; i < w.starts_ms.size(); ++i) {
    waits.push_back(w.starts_ms[i] - w.starts_ms[i - 1]);
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 10000, 10000, 10000}));

  std::vector<std::string> expected_types;
  for (int i = 0; i < 7; ++i) {
    expected_types.push_back("connecting");
    expected_types.push_back("disconnected");
  }
  expected_types.push_back("connecting");
  EXPECT_EQ(w.page_types(), expected_types);
  EXPECT_EQ(w.page->sequences().back(), 15u);
  EXPECT_EQ(w.page->data()[1],
            (json{{"overloaded", false}, {"reason", kUnreachable}, {"type", "disconnected"}}));
}

TEST(MarketWorker, AConnectionOverSixtySecondsStartsTheBackOffAgain) {
  struct Case {
    std::chrono::milliseconds third_lasted;
    std::int64_t wait_after_third;
    std::int64_t wait_after_fourth;
  };
  for (const Case& c : {Case{61s, 1000, 2000}, Case{60s, 4000, 8000}}) {
    WorkerRun w;
    w.steps = {WorkerRun::fails_after(0ms), WorkerRun::fails_after(0ms),
               WorkerRun::fails_after(c.third_lasted), WorkerRun::fails_after(0ms)};
    w.run();
    ASSERT_EQ(w.starts_ms.size(), 5u);
    const std::int64_t third_end = w.starts_ms[2] + c.third_lasted.count();
    EXPECT_EQ(w.starts_ms[3] - third_end, c.wait_after_third) << c.third_lasted.count();
    EXPECT_EQ(w.starts_ms[4] - w.starts_ms[3], c.wait_after_fourth) << c.third_lasted.count();
  }
}

TEST(MarketWorker, FailureCountAndDelayLimits) {
  EXPECT_EQ(next_failure_count(UINT32_MAX, 0s), UINT32_MAX);
  EXPECT_EQ(next_failure_count(9, 60s + 1ns), 1u);
  EXPECT_EQ(backoff_delay(UINT32_MAX), 10s);
}

TEST(MarketWorker, BackPressureEndsTheConnectionForGood) {
  WorkerRun w;
  w.steps = {[](AttemptEnv& env) -> AttemptOutcome {
    while (env.ledger.reserve(10)) {  // the page stopped acknowledging
    }
    return kOverloaded;
  }};
  w.run();

  EXPECT_EQ(w.starts_ms.size(), 1u);
  EXPECT_TRUE(w.stop->load());
  EXPECT_EQ(w.log_events(),
            (std::vector<std::string>{"worker_started", "disconnected", "worker_stopped"}));
  ASSERT_EQ(w.page->payloads().size(), 2u);
  // 256 numbers were taken; the disconnection goes out untracked with the next one.
  EXPECT_EQ(w.page->payloads()[1],
            R"({"context":"7","scopeId":"scope|u1","sequence":257,"data":{"overloaded":true,)"
            R"("reason":"界面处理积压，重新同步。","type":"disconnected"}})");
}

// An exception out of an attempt (no memory, the TLS library refusing) must not end the
// connection silently: the page is told, so that it starts a new one, and the log says so.
TEST(MarketWorker, AFailureInsideAnAttemptStopsTheWorkerAndTellsThePage) {
  WorkerRun w;
  w.steps = {WorkerRun::fails_after(0ms),
             [](AttemptEnv&) -> AttemptOutcome { throw std::bad_alloc(); }};
  w.run();

  EXPECT_TRUE(w.stop->load());
  EXPECT_EQ(w.starts_ms.size(), 2u);
  EXPECT_EQ(w.log_events(), (std::vector<std::string>{"worker_started", "disconnected",
                                                      "disconnected", "worker_stopped"}));
  EXPECT_EQ(w.log[2].details["reason"], kWorkerFailed);
  ASSERT_EQ(w.page_types(),
            (std::vector<std::string>{"connecting", "disconnected", "connecting", "disconnected"}));
  EXPECT_EQ(w.page->data()[3],
            (json{{"overloaded", true}, {"reason", kWorkerFailed}, {"type", "disconnected"}}));
}

// Reporting that failure can fail in turn (no memory while logging it or while writing the page's
// payload): what can still be done is done, and the worker ends in order instead of throwing out
// of its thread. The page's failure is thrown as a type the feed's emit does not catch, as running
// out of memory while the payload is written would escape it.
TEST(MarketWorker, AFailureWhileReportingAFailureStillEndsTheWorkerInOrder) {
  struct PageGone {};
  struct Case {
    const char* name;
    bool log_throws;
    bool page_throws;
    std::vector<std::string> log;
    std::vector<std::string> page;
  };
  const Case cases[] = {
      {"log throws",
       true,
       false,
       {"worker_started", "worker_stopped"},
       {"connecting", "disconnected"}},
      {"page throws",
       false,
       true,
       {"worker_started", "disconnected", "worker_stopped"},
       {"connecting"}},
      {"both throw", true, true, {"worker_started", "worker_stopped"}, {"connecting"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRun w;
    w.steps = {[](AttemptEnv&) -> AttemptOutcome { throw std::bad_alloc(); }};
    if (c.log_throws) {
      w.log_hook = [](std::string_view event) {
        if (event == "disconnected") throw std::bad_alloc();
      };
    }
    if (c.page_throws) {
      w.page->hook = [](const json& data) {
        if (data["type"] == "disconnected") throw PageGone{};
      };
    }
    ASSERT_NO_THROW(w.run());

    EXPECT_TRUE(w.stop->load());
    EXPECT_EQ(w.log_events(), c.log);
    ASSERT_EQ(w.page_types(), c.page);
    if (!c.page_throws) {
      EXPECT_EQ(w.page->data()[1],
                (json{{"overloaded", true}, {"reason", kWorkerFailed}, {"type", "disconnected"}}));
    }
  }
}

// The worker's own payloads are charged to the ledger: "connecting" its 21 bytes of data,
// "disconnected" the bytes of its reason (not of the whole object).
TEST(MarketWorker, OwnPayloadsAreChargedTheirSizes) {
  WorkerRun w;
  std::vector<std::uint64_t> bytes_seen;
  w.steps = {
      [&](AttemptEnv& env) -> AttemptOutcome {
        bytes_seen.push_back(env.ledger.total_bytes());
        return "短";
      },
      [&](AttemptEnv& env) -> AttemptOutcome {
        bytes_seen.push_back(env.ledger.total_bytes());
        return kUnreachable;
      },
  };
  w.run();
  ASSERT_EQ(bytes_seen.size(), 2u);
  EXPECT_EQ(bytes_seen[0], 21u);             // {"type":"connecting"}
  EXPECT_EQ(bytes_seen[1], 21u + 3u + 21u);  // + "短" (3 bytes) + the second "connecting"
}

TEST(MarketWorker, StopDuringAWaitIsSeenWithinOneSlice) {
  WorkerRun w;
  w.steps = {WorkerRun::fails_after(0ms)};
  int slices = 0;
  std::int64_t stopped_at = -1;
  w.clock->after_slice = [&] {
    if (++slices == 3) {
      w.stop->store(true);
      stopped_at = w.clock->ms();
    }
  };
  w.run();

  EXPECT_EQ(w.starts_ms.size(), 1u);
  EXPECT_EQ(w.page_types(), (std::vector<std::string>{"connecting", "disconnected"}));
  ASSERT_EQ(w.log.back().event, "worker_stopped");
  EXPECT_EQ(w.log.back().details, (json{{"context", "7"}}));
  EXPECT_LE(w.log.back().at_ms - stopped_at, 100);
}

TEST(MarketWorker, StopWhileConnectedReportsNoDisconnection) {
  for (const AttemptOutcome& reason : {AttemptOutcome{}, AttemptOutcome{kUnreachable}}) {
    WorkerRun w;
    w.steps = {[&](AttemptEnv& env) {
      env.stop->store(true);
      return reason;
    }};
    w.run();
    EXPECT_EQ(w.log_events(), (std::vector<std::string>{"worker_started", "worker_stopped"}));
    EXPECT_EQ(w.page_types(), (std::vector<std::string>{"connecting"}));
  }
}

TEST(MarketWorker, AClosedQueueEndsTheWorker) {
  WorkerRun w;
  w.steps.assign(3, WorkerRun::fails_after(0ms));
  { WorkerSender gone = std::move(w.queue.sender); }
  w.run();
  EXPECT_EQ(w.starts_ms.size(), 1u);
  EXPECT_EQ(w.log.back().event, "worker_stopped");
}

TEST(MarketWorker, DisconnectionLogCountsChannelsUnackedAndElapsedTime) {
  WorkerRun w;
  w.steps = {
      [](AttemptEnv& env) -> AttemptOutcome {
        apply_channels(env.desired_channels, env.recovery_positions,
                       {{"leads:all", "1"}, {"source:saba", "1"}, {"leads:all", "2"}});
        EXPECT_TRUE(env.ledger.reserve(5));
        static_cast<FakeClock&>(env.clock).advance(1500ms);
        return "推送心跳超时，暂停提醒。";
      },
      [](AttemptEnv& env) -> AttemptOutcome {
        apply_channels(env.desired_channels, env.recovery_positions, {});
        env.ledger.acknowledge(env.ledger.last_issued());
        return kUnreachable;
      },
  };
  w.run();

  ASSERT_EQ(w.log_events(), (std::vector<std::string>{"worker_started", "disconnected",
                                                      "disconnected", "worker_stopped"}));
  EXPECT_EQ(w.log[0].details, (json{{"context", "7"}}));
  EXPECT_EQ(w.log[1].details, (json{{"channels", 2},
                                    {"elapsed_ms", 1500},
                                    {"reason", "推送心跳超时，暂停提醒。"},
                                    {"unacked", 2}}));
  EXPECT_EQ(w.log[2].details,
            (json{{"channels", 0}, {"elapsed_ms", 0}, {"reason", kUnreachable}, {"unacked", 0}}));
}

TEST(MarketWorker, WaitAppliesChannelListsAndAcknowledgements) {
  WorkerRun w;
  RecoveryPositions seen_positions;
  DesiredChannels seen_desired;
  std::size_t seen_unacked = 0;
  const json position = {{"epoch", "e"}, {"offset", 4}};
  w.steps = {
      [&](AttemptEnv& env) -> AttemptOutcome {
        apply_channels(env.desired_channels, env.recovery_positions,
                       {{"leads:all", "A"}, {"source:saba", "A"}, {"source:liji", "A"}});
        for (const char* c : {"leads:all", "source:saba", "source:liji"}) {
          env.recovery_positions[c] = position;
        }
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(env.ledger.reserve(1));  // numbers 2 to 6
        return kUnreachable;                                             // "disconnected" is 7
      },
      [&](AttemptEnv& env) -> AttemptOutcome {
        seen_positions = env.recovery_positions;
        seen_desired = env.desired_channels;
        seen_unacked = env.ledger.outstanding();
        return kUnreachable;
      },
  };
  // Queued before the worker runs, so they are taken during the first wait.
  ASSERT_TRUE(w.queue.sender.try_send(Channels{{{"leads:all", "B"}, {"source:saba", "A"}}}));
  ASSERT_TRUE(w.queue.sender.try_send(Ack{3}));
  w.run();

  EXPECT_EQ(seen_desired, (DesiredChannels{{"leads:all", "B"}, {"source:saba", "A"}}));
  EXPECT_EQ(seen_positions, (RecoveryPositions{{"source:saba", position}}));
  EXPECT_EQ(seen_unacked, 5u);  // 4 to 7 and the second "connecting"
}

TEST(MarketWorker, RefusedConnectingUsesNoNumber) {
  WorkerRun w;
  std::optional<std::uint64_t> next;
  w.steps = {
      [](AttemptEnv& env) -> AttemptOutcome {
        while (env.ledger.reserve(1)) {
        }
        return kUnreachable;  // not back-pressure: the worker carries on
      },
      [&](AttemptEnv& env) -> AttemptOutcome {
        env.ledger.acknowledge(env.ledger.last_issued());
        next = env.ledger.reserve(1);
        return kUnreachable;
      },
  };
  w.run();
  // connecting 1, 255 reserved, disconnected 257 untracked, connecting refused.
  EXPECT_EQ(next, 258u);
  EXPECT_EQ(w.page->sequences(), (std::vector<std::uint64_t>{1, 257, 259, 260}));
}

TEST(ApplyChannels, KeepsOnlyPositionsWhoseGenerationStayed) {
  const json p = {{"epoch", "e"}, {"offset", 1}};
  DesiredChannels desired{{"leads:all", "A"}, {"source:saba", "A"}, {"source:liji", "A"}};
  RecoveryPositions positions{
      {"leads:all", p}, {"source:saba", p}, {"source:liji", p}, {"source:crown", p}};
  apply_channels(desired, positions,
                 {{"leads:all", "A"},
                  {"source:saba", "A"},
                  {"source:saba", "B"},  // the later generation wins
                  {"source:ps3838", "A"}});

  EXPECT_EQ(desired,
            (DesiredChannels{{"leads:all", "A"}, {"source:saba", "B"}, {"source:ps3838", "A"}}));
  // liji left the list, saba changed generation; crown was wanted neither before nor now.
  EXPECT_EQ(positions, (RecoveryPositions{{"leads:all", p}, {"source:crown", p}}));
}

// The worker on a thread of its own, as market_start runs it: its payloads reach the emitter in
// the order they were made, numbered from 1.
TEST(MarketWorker, PayloadsFromTheWorkerThreadKeepTheirOrder) {
  WorkerRun w;
  w.steps.assign(3, WorkerRun::fails_after(0ms));
  std::thread thread([&] { w.run(); });
  thread.join();

  const std::string connecting =
      R"({"context":"7","scopeId":"scope|u1","sequence":%,"data":{"type":"connecting"}})";
  const std::string disconnected =
      R"({"context":"7","scopeId":"scope|u1","sequence":%,"data":{"overloaded":false,)"
      R"("reason":"无法连接行情推送或系统代理。","type":"disconnected"}})";
  std::vector<std::string> expected;
  for (int i = 1; i <= 7; ++i) {
    std::string text = i % 2 ? connecting : disconnected;
    text.replace(text.find('%'), 1, std::to_string(i));
    expected.push_back(text);
  }
  EXPECT_EQ(w.page->payloads(), expected);
}

// market_start with the production worker: the push connection cannot be reached yet, so the
// page sees the attempt and its end at once; market_stop then ends the worker.
TEST(MarketWorker, MarketStartRunsTheWorkerOnItsOwnThread) {
  auto page = std::make_shared<PageRecorder>();
  CommandEnv env{app_with(page), AuthState{}, MarketState{}, nullptr};
  std::string context;
  market_start(env, "scope|u1", [&](CommandReply r) {
    ASSERT_TRUE(r.ok);
    context = json::parse(r.json_text);
  });
  ASSERT_TRUE(page->wait_for(2));
  EXPECT_EQ(page->data()[0], (json{{"type", "connecting"}}));
  // The push attempt asks for an access token first; nobody is signed in.
  EXPECT_EQ(page->data()[1],
            (json{{"overloaded", false}, {"reason", "请先登录。"}, {"type", "disconnected"}}));
  EXPECT_EQ(json::parse(page->payloads()[1])["context"], context);

  auto connection = current_connection(env.market, context);
  ASSERT_TRUE(connection);
  market_stop(env, context, [](CommandReply r) { EXPECT_EQ(r.json_text, "null"); });
  EXPECT_TRUE(connection.value().stop->load());
}

}  // namespace
}  // namespace quorvel

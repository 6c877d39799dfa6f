// The market connection record and the four inline commands, with a worker that never drains its
// queue (the launcher keeps what it is handed).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "market/channel_rules.h"
#include "market/market_commands.h"

namespace quorvel {
namespace {

// These are 64 lowercase hex digits, the form accepted after "market:".
const std::string kHex64(64, 'a');
// A lowercase dashed UUID, the form accepted after "match:".
const std::string kUuid = "123e4567-e89b-12d3-a456-426614174000";

// `keep` stores every `WorkerSetup`, so each worker's queue receiver stays alive and is never
// drained unless a test does it.
class MarketCommands : public ::testing::Test {
 protected:
  std::string start(const std::string& scope = "http://127.0.0.1:47846|u1") {
    // `value()` assumes the start succeeds; each helper below captures the reply from the
    // callback, which these tests expect to run before the command returns.
    return start_market_connection(env, scope, keep).value();
  }
  CommandReply call_stop(const std::string& context) {
    CommandReply out;
    market_stop(env, context, [&](CommandReply r) { out = r; });
    return out;
  }
  CommandReply call_ack(const std::string& context, std::uint64_t sequence) {
    CommandReply out;
    market_ack(env, context, sequence, [&](CommandReply r) { out = r; });
    return out;
  }
  CommandReply call_channels(const std::string& context, ChannelList list) {
    CommandReply out;
    market_channels(env, context, std::move(list), [&](CommandReply r) { out = r; });
    return out;
  }

  // Each test starts from an empty `MarketState`, and the connection numbering begins anew with
  // it.
  CommandEnv env{std::make_shared<AppHandle>(), AuthState{}, MarketState{}, nullptr};
  std::vector<WorkerSetup> workers;
  // Returning true tells `start_market_connection` that the worker thread started.
  WorkerLauncher keep = [this](WorkerSetup setup) {
    workers.push_back(std::move(setup));
    return true;
  };
};

// This is the reply a command gets on a context whose connection was stopped.
const std::string kStopped = R"({"code":"cancelled","message":"此连接已经停止。"})";

TEST_F(MarketCommands, ContextsCountUpInDecimalAndHandTheWorkerItsConnection) {
  const std::string first = start("scope-a");
  const std::string second = start("scope-b");
  // Contexts are consecutive decimal numbers, for example "1" then "2".
  EXPECT_EQ(std::stoull(second), std::stoull(first) + 1);
  EXPECT_EQ(second, std::to_string(std::stoull(second)));  // no leading zeros

  ASSERT_EQ(workers.size(), 2u);
  EXPECT_EQ(workers[1].context, second);
  EXPECT_EQ(workers[1].scope_id, "scope-b");
  // The worker shares the very same `AppHandle` pointer as the environment.
  EXPECT_EQ(workers[1].app, env.app);

  auto connection = current_connection(env.market, second);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection.value().scope_id, "scope-b");
  EXPECT_EQ(connection.value().stop, workers[1].stop);  // the same flag, shared
}

TEST_F(MarketCommands, StartStopsThePreviousConnection) {
  const std::string old_context = start();
  const std::string new_context = start();

  // Starting anew sets the previous flag and replaces the record.
  EXPECT_TRUE(workers[0].stop->load());
  EXPECT_FALSE(workers[1].stop->load());
  EXPECT_EQ(call_ack(old_context, 1).json_text, kStopped);
  EXPECT_EQ(call_ack(new_context, 1).json_text, "null");
  // The old record is gone, so its worker finds its queue closed once drained.
  EXPECT_EQ(workers[0].queue.try_receive().kind, Received::Kind::closed);
}

TEST_F(MarketCommands, UnknownStaleAndEmptyContextsAreCancelled) {
  const std::string context = start();
  // Only an exact string match finds the connection: a leading zero, an extra digit, an empty
  // string or a non-number all miss it.
  for (const std::string& other :
       {std::string(""), "0" + context, context + "0", std::string("x")}) {
    EXPECT_EQ(current_connection(env.market, other).error(), errors::connection_stopped.make())
        << other;
    // Stopping an unknown context answers null and changes nothing.
    EXPECT_EQ(call_stop(other).json_text, "null") << other;  // changes nothing
  }
  // The running connection is untouched by all those misses.
  EXPECT_FALSE(workers[0].stop->load());
  EXPECT_TRUE(current_connection(env.market, context));
}

// Stop sets the flag but keeps the record, and with it the sender, until the next start or
// `stop_worker` removes it.
TEST_F(MarketCommands, StopSetsTheFlagAndKeepsTheRecordUntilTheNextStart) {
  const std::string context = start();
  EXPECT_EQ(call_stop(context).json_text, "null");
  EXPECT_TRUE(workers[0].stop->load());
  EXPECT_EQ(call_ack(context, 1).json_text, kStopped);
  EXPECT_EQ(call_channels(context, {}).json_text, kStopped);
  // A second stop is a no-op that still answers null.
  EXPECT_EQ(call_stop(context).json_text, "null");
  // Stopped but stored: nothing was queued, and the worker's queue is still open.
  EXPECT_EQ(workers[0].queue.try_receive().kind, Received::Kind::empty);

  // Removing the record drops the last sender, so the receiver sees the queue closed.
  stop_worker(env.market);
  EXPECT_EQ(workers[0].queue.try_receive().kind, Received::Kind::closed);
  stop_worker(env.market);  // nothing left: nothing happens
}

TEST(MarketState, DroppingTheStateStopsItsConnection) {
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  WorkerQueue queue = make_worker_queue(kWorkerQueueCapacity);
  {
    MarketState state;
    // Destroying `state` must both set the flag and release the sender.
    store_worker(state, MarketWorker{std::move(queue.sender), "1", "s", stop});
  }
  EXPECT_TRUE(stop->load());
  EXPECT_EQ(queue.receiver.try_receive().kind, Received::Kind::closed);
}

// Acks and channel lists share one first-in, first-out queue.
TEST_F(MarketCommands, AcksAndListsReachTheWorkerInOrder) {
  const std::string context = start();
  EXPECT_EQ(call_ack(context, 7).json_text, "null");
  EXPECT_EQ(call_channels(context, {{"leads:all", "g"}}).json_text, "null");

  auto first = workers[0].queue.try_receive();
  ASSERT_EQ(first.kind, Received::Kind::command);
  EXPECT_EQ(std::get<Ack>(first.command).sequence, 7u);
  auto second = workers[0].queue.try_receive();
  ASSERT_EQ(second.kind, Received::Kind::command);
  EXPECT_EQ(std::get<Channels>(second.command).list, (ChannelList{{"leads:all", "g"}}));
}

TEST_F(MarketCommands, FullQueueAnswersBusyPerCommand) {
  const std::string context = start();
  // The queue accepts 512 commands; the 513th finds it full.
  for (int i = 1; i <= 512; ++i) ASSERT_EQ(call_ack(context, i).json_text, "null") << i;
  EXPECT_EQ(call_ack(context, 513).json_text,
            R"({"code":"busy","message":"界面确认积压，暂停连接。"})");
  // Each command answers busy with its own message.
  EXPECT_EQ(call_channels(context, {}).json_text,
            R"({"code":"busy","message":"订阅修改过快，请重试。"})");

  // One taken off makes room for one more.
  ASSERT_EQ(workers[0].queue.try_receive().kind, Received::Kind::command);
  EXPECT_EQ(call_ack(context, 514).json_text, "null");
}

TEST_F(MarketCommands, AWorkerThatIsGoneAnswersBusy) {
  const std::string context = start();
  // Dropping the stored setups destroys the receiver, so a send fails and answers busy just as a
  // full queue does.
  workers.clear();  // the receiver is dropped; the record still runs
  EXPECT_EQ(call_ack(context, 1).json_text,
            R"({"code":"busy","message":"界面确认积压，暂停连接。"})");
}

TEST_F(MarketCommands, AThreadThatCannotStartLeavesAStoppedRecord) {
  const std::string before = start();
  // Even a refused launch stops the previous connection and uses up the next number. The record
  // for that number is kept but stopped, so an ack on it answers cancelled.
  const auto refused = start_market_connection(env, "s", [](WorkerSetup) { return false; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), errors::connection_state_unavailable.make());
  EXPECT_TRUE(workers[0].stop->load());
  EXPECT_EQ(call_ack(std::to_string(std::stoull(before) + 1), 1).json_text, kStopped);
}

ChannelList list_of(std::size_t n) {
  // `n` copies of one valid market channel; duplicates are irrelevant to the length rule.
  return ChannelList(n, Channel{"market:" + kHex64, "g"});
}

TEST(ChannelRules, Names) {
  std::string upper_hex = kHex64;
  upper_hex[10] = 'A';
  std::string upper_uuid = kUuid;
  upper_uuid[0] = 'A';
  upper_uuid[1] = 'B';
  std::string dashless = kUuid;
  // This builds the same UUID without dashes, so that only the layout differs.
  std::erase(dashless, '-');

  // Names are exact: lowercase hex of length 64, a lowercase dashed UUID, the four listed sources
  // in lowercase, or `leads:all`. Empty suffixes, capitals and trailing spaces are refused. The
  // `substr(0, 35) + "-"` case puts a dash where the last hex digit belongs.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"market:" + kHex64, true},
      {"market:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {"market:" + upper_hex, false},
      {"market:" + kHex64.substr(1), false},
      {"market:" + kHex64 + "a", false},
      {"market:", false},
      {"market:" + std::string(64, 'g'), false},
      {"match:" + kUuid, true},
      {"match:" + upper_uuid, false},
      {"match:" + dashless, false},
      {"match:" + kUuid.substr(0, 35) + "-", false},
      {"match:", false},
      {"source:crown", true},
      {"source:ps3838", true},
      {"source:saba", true},
      {"source:liji", true},
      {"leads:all", true},
      {"source:Crown", false},
      {"SOURCE:crown", false},
      {"source:", false},
      {"leads:", false},
      {"source:crown ", false},
      {"", false},
  };
  for (const auto& [name, allowed] : cases) {
    EXPECT_EQ(channel_list_allowed({{name, ""}}), allowed) << name;
  }
}

TEST(ChannelRules, ListLengthAndGenerationBytes) {
  EXPECT_TRUE(channel_list_allowed({}));
  // A list may hold 105 channels, but not 106.
  EXPECT_TRUE(channel_list_allowed(list_of(105)));
  EXPECT_FALSE(channel_list_allowed(list_of(106)));

  std::string three_byte;
  // Each of these characters is three bytes in UTF-8, so 27 of them make 81 bytes.
  for (int i = 0; i < 27; ++i) three_byte += "赛";
  ASSERT_EQ(three_byte.size(), 81u);
  // The generation limit counts bytes, not characters: 80 bytes pass and 81 fail. 27 three-byte
  // characters fail, while 26 (78 bytes) pass.
  const std::vector<std::pair<std::string, bool>> generations = {
      {"", true},          {std::string(80, 'x'), true}, {std::string(81, 'x'), false},
      {three_byte, false}, {three_byte.substr(3), true},  // 26 characters, 78 bytes
  };
  for (const auto& [generation, allowed] : generations) {
    EXPECT_EQ(channel_list_allowed({{"leads:all", generation}}), allowed) << generation.size();
  }
  // One bad entry anywhere refuses the whole list.
  ChannelList mixed = list_of(3);
  mixed.push_back({"source:nope", ""});
  EXPECT_FALSE(channel_list_allowed(mixed));
}

TEST_F(MarketCommands, ChannelListIsCheckedBeforeTheContext) {
  const std::string context = start();
  // The connection is stopped first to show which check wins.
  call_stop(context);
  // A bad list answers `selection` even on a stopped context; only a valid list reaches the
  // context check and gets cancelled.
  EXPECT_EQ(call_channels(context, list_of(106)).json_text,
            R"({"code":"selection","message":"订阅频道无效或超限。"})");
  EXPECT_EQ(call_channels(context, list_of(105)).json_text, kStopped);

  const std::string running = start();
  EXPECT_EQ(call_channels(running, {{"leads:all", std::string(81, 'x')}}).json_text,
            R"({"code":"selection","message":"订阅频道无效或超限。"})");
  // A refused list is not queued.
  EXPECT_EQ(workers[1].queue.try_receive().kind, Received::Kind::empty);  // nothing queued
}

TEST(WorkerQueue, ClosesForTheReceiverOnlyWhenEverySenderIsGone) {
  WorkerQueue q = make_worker_queue(4);
  {
    // Both `copy` and `moved` feed one queue, and the receiver stays open while either lives.
    WorkerSender copy = q.sender;
    WorkerSender moved = std::move(q.sender);
    EXPECT_TRUE(copy.try_send(Ack{1}));
    // A zero wait still returns a command that is already queued.
    EXPECT_EQ(q.receiver.receive_for(std::chrono::milliseconds(0)).kind, Received::Kind::command);
    EXPECT_EQ(q.receiver.try_receive().kind, Received::Kind::empty);
    EXPECT_TRUE(moved.try_send(Ack{2}));
  }
  // Queued commands are still delivered after the last sender left.
  EXPECT_EQ(q.receiver.try_receive().kind, Received::Kind::command);
  // Once the queue is drained with no sender left, the wait returns closed at once instead of
  // waiting an hour.
  EXPECT_EQ(q.receiver.receive_for(std::chrono::hours(1)).kind, Received::Kind::closed);
}

// Several threads sending while the receiver drains: every accepted command arrives, each sender's
// in its own order, and the queue reports closed once all senders are done.
TEST(WorkerQueue, ConcurrentSendersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr std::uint64_t kPerThread = 2000;
  WorkerQueue q = make_worker_queue(kWorkerQueueCapacity);
  std::vector<std::uint64_t> accepted(kThreads, 0);
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread captures its own copy of the sender.
    senders.emplace_back([&, t, sender = q.sender] {
      for (std::uint64_t i = 0; i < kPerThread; ++i) {
        // A value encodes its thread: thread 2's item 5 is 2 × 2000 + 5 = 4005, and 4005 / 2000
        // gives 2 back. Sends refused by a full queue are simply not counted.
        if (sender.try_send(Ack{t * kPerThread + i})) ++accepted[t];
      }
    });
  }
  { WorkerSender original = std::move(q.sender); }

  std::vector<std::uint64_t> received(kThreads, 0);
  // Starting at −1 lets each thread's first value, which may be 0, pass the increasing-order
  // check.
  std::vector<std::int64_t> last(kThreads, -1);
  for (;;) {
    Received got = q.receiver.receive_for(std::chrono::seconds(10));
    if (got.kind == Received::Kind::closed) break;
    ASSERT_EQ(got.kind, Received::Kind::command);
    const std::uint64_t value = std::get<Ack>(got.command).sequence;
    const auto t = static_cast<std::size_t>(value / kPerThread);
    EXPECT_GT(static_cast<std::int64_t>(value), last[t]);
    last[t] = static_cast<std::int64_t>(value);
    ++received[t];
  }
  for (auto& s : senders) s.join();
  // Each slot of `accepted` is written only by its own thread and read after the join.
  EXPECT_EQ(received, accepted);
}

}  // namespace
}  // namespace quorvel

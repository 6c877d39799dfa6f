// Renewal of the push authorisation: the renewal body against a scripted POST, and the renewal
// step of the connection loop with the channel under the test's control.
#include "market/push_renewal.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using time_point = std::chrono::steady_clock::time_point;

// Empty app and auth, context "7" and a fresh stop flag; the tests check only the context and the
// client id.
RenewHandover handover(std::string client_id) {
  return {AppHandle{},
          AuthState{},
          "7",
          "http://127.0.0.1:47846|u1",
          std::make_shared<std::atomic<bool>>(false),
          std::move(client_id)};
}

// The outcome run_renewal sends for a scripted reply.
std::optional<RenewOutcome> renew_with(const RenewPost& post) {
  RenewalChannel channel = make_renewal_channel();
  // run_renewal runs on this thread, so the outcome has already been sent when try_receive reads
  // it.
  run_renewal(handover("c1"), post, std::move(channel.sender));
  return channel.receiver.try_receive().outcome;
}

TEST(Renewal, PostsTheClientIdAndAnswersAClock) {
  std::string path;
  json body;
  const auto outcome = renew_with(
      [&](const RenewHandover& connection, std::string_view p, const json& b) -> Result<json> {
        EXPECT_EQ(connection.context, "7");
        path = p;
        body = b;
        return json{{"server_time_ms", 1700000000123}, {"ok", true}};
      });
  // The body holds only the client id, and fields of the reply other than server_time_ms do not
  // reach the clock event.
  EXPECT_EQ(path, "/v1/realtime/renew");
  EXPECT_EQ(body.dump(), R"({"client_id":"c1"})");
  ASSERT_TRUE(outcome);
  // The round trip is measured on the real clock: whole milliseconds, however long this took.
  json clock = std::get<json>(*outcome);
  // The measured round trip varies between runs, so only its type is checked before it is removed
  // for the exact comparison.
  ASSERT_TRUE(clock["roundTripMs"].is_number_unsigned()) << clock.dump();
  clock.erase("roundTripMs");
  EXPECT_EQ(clock.dump(), R"({"serverTime":1700000000123,"type":"clock"})");
}

// server_time_ms is copied whatever its type, a string included; a missing key or a reply that is
// not an object gives null.
TEST(Renewal, ServerTimeIsCopiedWhateverItsType) {
  const std::vector<std::pair<json, json>> cases = {
      {json{{"server_time_ms", "soon"}}, "soon"},
      {json::object(), nullptr},
      {true, nullptr},
      {json::array({1}), nullptr},
  };
  for (const auto& [reply, server_time] : cases) {
    EXPECT_EQ(clock_data(reply, 1500us).at("serverTime"), server_time) << reply.dump();
  }
  // 2999 µs gives 2, so the round trip is cut down to whole milliseconds rather than rounded.
  EXPECT_EQ(clock_data(true, 2999us).at("roundTripMs"), 2);
}

// Every error from the POST, whatever its kind, becomes the same end reason, so the connection
// loop cannot tell them apart.
TEST(Renewal, AnyFailureIsTheSameEndReason) {
  for (const auto& error : {errors::session_expired.make(), errors::subscription_changed.make(),
                            errors::market_unreachable.make()}) {
    const auto outcome = renew_with([&](auto&&...) -> Result<json> { return error; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::get<std::string>(*outcome), "推送授权续期失败，暂停提醒。") << error.message;
  }
}

// The POST blocks until release, so the receiver is destroyed while the renewal is still running;
// the thread must then finish on its own.
TEST(Renewal, TheThreadOutlivesItsAttempt) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> finished;
  const RenewalStarter start = thread_renewal_starter(
      handover(""), [&, released](const RenewHandover& connection, auto&&...) -> Result<json> {
        EXPECT_EQ(connection.client_id, "c9");
        released.wait();
        finished.set_value();
        return json(true);
      });
  {
    // The starter passes this client id into the handover in place of the empty one given above.
    auto receiver = start("c9");
    ASSERT_TRUE(receiver);
    // Nothing has arrived yet, because the POST is still blocked.
    EXPECT_EQ(receiver->try_receive().kind, RenewalReceiver::Polled::Kind::empty);
  }  // the attempt ended: the receiver is gone
  release.set_value();
  EXPECT_EQ(finished.get_future().wait_for(5s), std::future_status::ready);
}

// The step with a starter that hands the test each renewal's sending end.
class Step : public ::testing::Test {
 protected:
  // Client id "c1", the fixture's starter, and an emit that records the payload and returns
  // emit_end.
  PushEnd step(time_point now) {
    return renewal_step(state, now, "c1", start, [this](const json& data) -> PushEnd {
      emitted.push_back(data);
      return emit_end;
    });
  }

  const time_point t0 = time_point{} + 1h;
  RenewalState state{.due_at = t0 + 15s, .in_flight = {}};
  std::vector<RenewalSender> senders;
  std::vector<std::string> started_for;
  bool refuse_start = false;
  // Keeps each sending end so that the test decides when, and whether, an outcome arrives;
  // refuse_start makes starting fail.
  RenewalStarter start = [this](const std::string& client_id) -> std::optional<RenewalReceiver> {
    if (refuse_start) return std::nullopt;
    started_for.push_back(client_id);
    RenewalChannel channel = make_renewal_channel();
    senders.push_back(std::move(channel.sender));
    return std::move(channel.receiver);
  };
  std::vector<json> emitted;
  PushEnd emit_end;
};

TEST_F(Step, StartsWhenDueAndCollectsTheClock) {
  // One nanosecond before due_at nothing starts; at due_at exactly, a renewal starts.
  EXPECT_FALSE(step(t0 + 15s - 1ns));
  EXPECT_TRUE(started_for.empty());
  EXPECT_FALSE(step(t0 + 15s));
  EXPECT_EQ(started_for, std::vector<std::string>{"c1"});
  EXPECT_FALSE(step(t0 + 20s)) << "in flight, nothing yet";
  EXPECT_EQ(started_for.size(), 1u) << "one renewal at a time";

  senders.back().send(json{{"type", "clock"}});
  EXPECT_FALSE(step(t0 + 21s));
  ASSERT_EQ(emitted.size(), 1u);
  // Collected at t0 + 21 s, so the next one is due at t0 + 36 s and nothing starts at t0 + 35 s.
  EXPECT_EQ(state.due_at, t0 + 36s) << "the next one 15 s after the outcome was collected";
  EXPECT_FALSE(state.in_flight);
  EXPECT_FALSE(step(t0 + 35s));
  EXPECT_EQ(started_for.size(), 1u);
}

TEST_F(Step, FailedLostOrRefusedRenewalsEndTheAttempt) {
  ASSERT_FALSE(step(t0 + 15s));
  senders.back().send(std::string("推送授权续期失败，暂停提醒。"));
  EXPECT_EQ(step(t0 + 16s), "推送授权续期失败，暂停提醒。");

  state = {.due_at = t0, .in_flight = {}};
  ASSERT_FALSE(step(t0));
  // A sender destroyed without sending reads as an interrupted renewal, and a starter that fails
  // ends the attempt with the same reason.
  senders.clear();  // the thread ended without an outcome
  EXPECT_EQ(step(t0 + 1s), "推送授权续期中断，正在重新连接。");

  state = {.due_at = t0, .in_flight = {}};
  refuse_start = true;
  EXPECT_EQ(step(t0), "推送授权续期中断，正在重新连接。");

  refuse_start = false;
  state = {.due_at = t0, .in_flight = {}};
  ASSERT_FALSE(step(t0));
  senders.back().send(json{{"type", "clock"}});
  // The clock is emitted, and the end reason returned by emit becomes the step's result.
  emit_end = "界面处理积压，重新同步。";
  EXPECT_EQ(step(t0 + 1s), "界面处理积压，重新同步。");
}

}  // namespace
}  // namespace quorvel

// The push protocol without a socket: command texts, message lines, value recognition, and a
// PushSession driven through a recording output: the connect reply, the subscription passes with
// recovery positions, replies, pushes and the ways they end an attempt.
#include "market/push_protocol.h"

#include <gtest/gtest.h>

#include <deque>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using time_point = PushSession::time_point;

// A PushOutput that keeps every command written, every page payload and every log entry, with two
// switches that make writes fail or emits refuse.
class Recorder final : public PushOutput {
 public:
  // Commands are stored as compact dumps so tests can compare exact text; a failed write records
  // nothing.
  bool write(const json& command) override {
    if (fail_writes) return false;
    writes.push_back(command.dump());
    return true;
  }
  // Returning an end reason from emit is how the session learns the page cannot keep up; the
  // refused payload is not kept.
  PushEnd emit(const json& data) override {
    if (refuse_emit) return std::string("界面处理积压，重新同步。");
    emitted.push_back(data);
    return std::nullopt;
  }
  void log(std::string_view event, const json& details) override {
    logged.push_back({{"event", event}, {"details", details}});
  }

  // Returns the writes so far and leaves the list empty, so each check sees only the commands sent
  // since the last one.
  std::vector<std::string> take_writes() { return std::exchange(writes, {}); }

  bool fail_writes = false;
  bool refuse_emit = false;
  std::vector<std::string> writes;
  std::vector<json> emitted;
  std::vector<json> logged;
};

// Keys come out sorted because nlohmann::json's default object type is a std::map keyed by
// std::string, which orders keys bytewise.
TEST(PushCommands, AreCompactWithKeysInByteOrder) {
  EXPECT_EQ(connect_command("tok").dump(),
            R"({"connect":{"data":{"access_token":"tok","capabilities":"hdgm-jpznq-t5"}},"id":1})");
  EXPECT_EQ(unsubscribe_command(7, "source:crown").dump(),
            R"({"id":7,"unsubscribe":{"channel":"source:crown"}})");
  // A null position pointer leaves out recover, epoch and offset altogether.
  EXPECT_EQ(subscribe_command(2, "c", nullptr).dump(), R"({"id":2,"subscribe":{"channel":"c"}})");

  const json stored = {{"epoch", "e1"}, {"offset", 41}};
  EXPECT_EQ(subscribe_command(3, "c", &stored).dump(),
            R"({"id":3,"subscribe":{"channel":"c","epoch":"e1","offset":41,"recover":true}})");
  // Any non-null position sets recover to true; a missing epoch or offset, or a position that is
  // not an object, is sent as null rather than left out.
  const json partial = {{"epoch", "e1"}};
  const json not_object = "x";
  EXPECT_EQ(subscribe_command(4, "c", &partial).dump(),
            R"({"id":4,"subscribe":{"channel":"c","epoch":"e1","offset":null,"recover":true}})");
  EXPECT_EQ(subscribe_command(5, "c", &not_object).dump(),
            R"({"id":5,"subscribe":{"channel":"c","epoch":null,"offset":null,"recover":true}})");
}

// Text is cut at each line feed and a carriage return directly before it is dropped, so
// "{}\r\n{\"a\":1}" yields "{}" and "{\"a\":1}"; a final line feed adds no empty line, but one
// between lines does, and a lone "\r" stays inside its line.
TEST(PushMessages, LinesSplitAtLineFeeds) {
  using Lines = std::vector<std::string_view>;
  const std::vector<std::pair<std::string_view, Lines>> cases = {
      {"", {}},
      {"{}", {"{}"}},
      {"{}\n", {"{}"}},
      {"{}\r\n", {"{}"}},
      {"{}\r\n{\"a\":1}", {"{}", "{\"a\":1}"}},
      {"{}\n\n{}", {"{}", "", "{}"}},
      {"\n", {""}},
      {"a\rb", {"a\rb"}},
  };
  for (const auto& [text, lines] : cases) {
    // The failure message shows the input as a JSON string so that control characters are visible.
    EXPECT_EQ(split_message_lines(text), lines) << json(std::string(text)).dump();
  }
}

// Whitespace around the value is allowed, but the line must hold exactly one complete value: empty
// text, two values or a truncated value all fail.
TEST(PushMessages, ALineIsExactlyOneBoundedDocument) {
  EXPECT_TRUE(parse_message_line(R"( {"a":[1,2]} )"));
  EXPECT_FALSE(parse_message_line(""));
  EXPECT_FALSE(parse_message_line("{} {}"));
  EXPECT_FALSE(parse_message_line("{\"a\":"));

  // nested(n) opens n arrays and then closes them, so it nests to depth n; kMaxLineNesting is
  // accepted and one more is rejected.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_message_line(nested(kMaxLineNesting)));
  EXPECT_FALSE(parse_message_line(nested(kMaxLineNesting + 1)));
  EXPECT_TRUE(parse_message_line(R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])"))
      << "brackets inside strings do not nest";
}

// nlohmann parses 1.0 and 1e0 as floating-point values, so only integer 1 is a connect reply, even
// alongside push; other non-negative integers, 0 included, are subscribe replies; a negative id is
// a push only when a push key is present; the empty object is a ping, and non-objects are other.
TEST(PushMessages, ValuesAreRecognisedInOrder) {
  const std::vector<std::pair<std::string, PushValueKind>> cases = {
      {"{}", PushValueKind::ping},
      {R"({"id":1})", PushValueKind::connect_reply},
      {R"({"id":1,"push":{}})", PushValueKind::connect_reply},
      {R"({"id":1.0})", PushValueKind::other},
      {R"({"id":1e0})", PushValueKind::other},
      {R"({"id":"1"})", PushValueKind::other},
      {R"({"id":0})", PushValueKind::subscribe_reply},
      {R"({"id":2})", PushValueKind::subscribe_reply},
      {R"({"id":-2})", PushValueKind::other},
      {R"({"id":-2,"push":1})", PushValueKind::push},
      {R"({"push":{"channel":"c"}})", PushValueKind::push},
      {"[]", PushValueKind::other},
      {"5", PushValueKind::other},
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(classify_push_value(json::parse(text)), kind) << text;
  }
}

// Each call returns the next subscribed name after the one given (nullopt starts at the beginning)
// that is not a key of desired; only names are compared, so "b" wanted at generation "9" is not
// stale.
TEST(PushSubscriptions, StaleChannelsAreThoseNoLongerWanted) {
  const SubscribedChannels subscribed = {{"a", "1"}, {"b", "1"}, {"c", "1"}};
  const auto all_stale = [&](const DesiredChannels& desired) {
    std::vector<std::string> names;
    for (auto at = next_stale_channel(subscribed, desired, std::nullopt); at;
         at = next_stale_channel(subscribed, desired, at)) {
      names.push_back(*at);
    }
    return names;
  };
  EXPECT_EQ(all_stale({{"b", "9"}}), (std::vector<std::string>{"a", "c"}))
      << "generations are not compared";
  EXPECT_EQ(all_stale({}), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(all_stale({{"a", "1"}, {"b", "1"}, {"c", "1"}}).empty());
}

// A session with the worker's maps, connected as client "c1" unless told otherwise.
class Session : public ::testing::Test {
 protected:
  // Sends the connect command, answers it at t0 with the given client id, and then clears all
  // records so that a test sees only what follows.
  void connect(const std::string& client = "c1") {
    ASSERT_FALSE(session.send_connect("tok"));
    ASSERT_FALSE(session.handle_text(R"({"id":1,"connect":{"client":")" + client + "\"}}", t0));
    out.emitted.clear();
    out.logged.clear();
    out.writes.clear();
  }
  // apply_channels updates the positions as well as desired; as checked below, a changed
  // generation drops the stored position.
  void want(std::initializer_list<Channel> list) {
    apply_channels(desired, positions, ChannelList(list));
  }
  // Every message received through this helper is stamped 5 ms after t0.
  PushEnd receive(const std::string& text) { return session.handle_text(text, t0 + 5ms); }

  const time_point t0 = time_point{} + 1h;
  DesiredChannels desired;
  RecoveryPositions positions;
  Recorder out;
  // A reply at t0 is logged with elapsed_ms 40, which is measured from the first time point given
  // here.
  PushSession session{desired, positions, out, t0 - 40ms, t0};
};

// The log entry counts the two wanted channels although nothing has been subscribed yet, and the
// reply produces exactly one page event.
TEST_F(Session, ConnectReplyEstablishesAndTellsThePage) {
  want({{"a", "1"}, {"b", "1"}});
  ASSERT_FALSE(session.send_connect("tok"));
  EXPECT_EQ(out.take_writes(), std::vector<std::string>{connect_command("tok").dump()});

  ASSERT_FALSE(session.handle_text(
      R"({"id":1,"connect":{"client":"c1","data":{"server_time_ms":1700000000123}}})", t0));
  EXPECT_TRUE(session.established());
  ASSERT_EQ(out.emitted.size(), 1u);
  // serverTime is copied from connect.data.server_time_ms, and a reply at t0 itself reports a
  // round trip of 1.
  EXPECT_EQ(out.emitted[0].dump(),
            R"({"clientId":"c1","roundTripMs":1,"serverTime":1700000000123,"type":"connected"})")
      << "a reply within the same millisecond still counts one";
  ASSERT_EQ(out.logged.size(), 1u);
  EXPECT_EQ(out.logged[0].dump(),
            R"({"details":{"channels":2,"elapsed_ms":40},"event":"connected"})");
}

// An error key ends the attempt as refused even when it is null or a valid connect object is
// present too; a connect that is missing, not an object, or has a non-string client is invalid. No
// case reaches the page.
TEST_F(Session, ConnectRepliesThatEndTheAttempt) {
  const std::vector<std::pair<std::string, PushEnd>> cases = {
      {R"({"id":1,"error":null})", std::string(push_end::connect_refused)},
      {R"({"id":1,"error":{"code":109},"connect":{"client":"c1"}})",
       std::string(push_end::connect_refused)},
      {R"({"id":1,"connect":{"client":5}})", std::string(push_end::connect_invalid)},
      {R"({"id":1,"connect":[]})", std::string(push_end::connect_invalid)},
      {R"({"id":1})", std::string(push_end::connect_invalid)},
  };
  for (const auto& [text, end] : cases) EXPECT_EQ(receive(text), end) << text;
  EXPECT_TRUE(out.emitted.empty());
}

// When connect.data is not an object, serverTime is present as null; a reply 250 ms after t0
// reports 251.
TEST_F(Session, ConnectedWithoutServerTimeAndRoundTripInMilliseconds) {
  ASSERT_FALSE(session.handle_text(R"({"id":1,"connect":{"client":"c1","data":5}})", t0 + 250ms));
  ASSERT_EQ(out.emitted.size(), 1u);
  EXPECT_EQ(out.emitted[0].at("serverTime"), nullptr);
  EXPECT_EQ(out.emitted[0].at("roundTripMs"), 251);
}

// With an empty client id the session stays unestablished and passes send nothing, until a later
// reply with a non-empty id.
TEST_F(Session, AnEmptyClientIdSubscribesNothing) {
  want({{"a", "1"}});
  connect("");
  EXPECT_FALSE(session.established());
  ASSERT_FALSE(session.run_subscription_passes());
  EXPECT_TRUE(out.writes.empty());

  // A later reply with a client id establishes it.
  ASSERT_FALSE(receive(R"({"id":1,"connect":{"client":"c2"}})"));
  // The first subscribe takes id 2, because id 1 belongs to the connect command.
  ASSERT_FALSE(session.run_subscription_passes());
  EXPECT_EQ(out.take_writes(), std::vector<std::string>{R"({"id":2,"subscribe":{"channel":"a"}})"});
}

// Ids go up by one for each command across passes; a pass compares what is subscribed with what is
// wanted and sends only the difference.
TEST_F(Session, PassesFollowTheWantedChannels) {
  want({{"a", "1"}, {"b", "1"}});
  connect();
  ASSERT_FALSE(session.run_subscription_passes());
  EXPECT_EQ(out.take_writes(), (std::vector<std::string>{
                                   R"({"id":2,"subscribe":{"channel":"a"}})",
                                   R"({"id":3,"subscribe":{"channel":"b"}})",
                               }));
  ASSERT_FALSE(session.run_subscription_passes());
  EXPECT_TRUE(out.writes.empty()) << "nothing changed, nothing sent";

  // The replies store positions; "b" gets a new generation and "a" leaves, "c" comes.
  ASSERT_FALSE(receive(R"({"id":2,"subscribe":{"epoch":"E","offset":10,"recovered":false}})"));
  ASSERT_FALSE(receive(R"({"id":3,"subscribe":{"epoch":"E","offset":20}})"));
  // Only epoch and offset are kept from a subscribe reply.
  EXPECT_EQ(positions.at("b").dump(), R"({"epoch":"E","offset":20})");
  want({{"b", "2"}, {"c", "1"}});
  EXPECT_FALSE(positions.contains("b")) << "a new generation drops the position";
  ASSERT_FALSE(session.run_subscription_passes());
  // Stale channels are unsubscribed first; "b" changed generation, so it is unsubscribed and then
  // subscribed again without recovery, because its position was dropped.
  EXPECT_EQ(out.take_writes(), (std::vector<std::string>{
                                   R"({"id":4,"unsubscribe":{"channel":"a"}})",
                                   R"({"id":5,"unsubscribe":{"channel":"b"}})",
                                   R"({"id":6,"subscribe":{"channel":"b"}})",
                                   R"({"id":7,"subscribe":{"channel":"c"}})",
                               }));
  // The subscribed map records the generation each channel was subscribed with.
  EXPECT_EQ(session.subscribed(), (SubscribedChannels{{"b", "2"}, {"c", "1"}}));
}

// A stored position turns that channel's subscribe into a recovery request; a channel without one
// is subscribed plainly.
TEST_F(Session, StoredPositionsAreRecoveredOnTheNextAttempt) {
  want({{"a", "1"}, {"b", "1"}});
  positions["a"] = {{"epoch", "E"}, {"offset", 41}};
  connect();
  ASSERT_FALSE(session.run_subscription_passes());
  EXPECT_EQ(out.take_writes(),
            (std::vector<std::string>{
                R"({"id":2,"subscribe":{"channel":"a","epoch":"E","offset":41,"recover":true}})",
                R"({"id":3,"subscribe":{"channel":"b"}})",
            }));
}

// Lines of one message are handled in order: the reply becomes a "subscribed" event carrying the
// stored position as its result, and the empty object is answered with "{}".
TEST_F(Session, SubscribeRepliesAndPingsInOneMessage) {
  want({{"a", "1"}});
  connect();
  ASSERT_FALSE(session.run_subscription_passes());
  out.writes.clear();

  ASSERT_FALSE(receive("{\"id\":2,\"subscribe\":{\"epoch\":\"E\",\"offset\":3}}\r\n{}\r\n"));
  ASSERT_EQ(out.emitted.size(), 1u);
  EXPECT_EQ(
      out.emitted[0].dump(),
      R"({"channel":"a","generation":"1","result":{"epoch":"E","offset":3},"type":"subscribed"})");
  EXPECT_EQ(out.take_writes(), std::vector<std::string>{"{}"}) << "the ping after the reply";

  // A reply for an id never sent, or sent twice, is ignored.
  ASSERT_FALSE(receive(R"({"id":2,"error":{"code":1}})"));
  ASSERT_FALSE(receive(R"({"id":99,"error":{"code":1}})"));
  // A second reply for id 2 and a reply for id 99 emit nothing and do not end the attempt.
  EXPECT_EQ(out.emitted.size(), 1u);
}

TEST_F(Session, AnEmptyLineEndsTheAttemptAfterTheLinesBeforeIt) {
  connect("");
  // The ping on the first line is answered before the empty line ends the attempt as
  // message_invalid.
  EXPECT_EQ(receive("{}\n\n{}"), std::string(push_end::message_invalid));
  EXPECT_EQ(out.take_writes(), std::vector<std::string>{"{}"});
  EXPECT_EQ(receive("not json"), std::string(push_end::message_invalid));
}

// An error reply for a channel that is still wanted ends the attempt; one for a channel dropped
// since its subscribe was sent is ignored. Neither reaches the page.
TEST_F(Session, RefusedSubscriptions) {
  want({{"a", "1"}, {"b", "1"}});
  connect();
  ASSERT_FALSE(session.run_subscription_passes());

  // "a" was dropped by the page meanwhile: its refusal is of no interest.
  want({{"b", "1"}});
  EXPECT_FALSE(receive(R"({"id":2,"error":{"code":103}})"));
  EXPECT_EQ(receive(R"({"id":3,"error":{"code":103}})"), std::string(push_end::subscribe_refused));
  EXPECT_TRUE(out.emitted.empty());
}

// A publication moves the offset only where a position exists; one for an unwanted channel, a push
// without pub, and a push that is not an object emit nothing.
TEST_F(Session, PushesForWantedChannels) {
  want({{"a", "1"}, {"b", "1"}});
  positions["a"] = {{"epoch", "E"}, {"offset", 1}};
  connect();
  ASSERT_FALSE(session.run_subscription_passes());
  out.writes.clear();

  ASSERT_FALSE(receive(R"({"push":{"channel":"a","pub":{"data":{"x":1},"offset":2}}})"));
  ASSERT_FALSE(receive(R"({"push":{"channel":"b","pub":{"data":{"y":1},"offset":7}}})"));
  ASSERT_FALSE(receive(R"({"push":{"channel":"z","pub":{"data":{},"offset":9}}})"));
  ASSERT_FALSE(receive(R"({"push":{"channel":"a"}})"));
  ASSERT_FALSE(receive(R"({"push":5})"));
  // The offset moves from 1 to 2 and the epoch is kept.
  EXPECT_EQ(positions.at("a").dump(), R"({"epoch":"E","offset":2})");
  EXPECT_FALSE(positions.contains("b")) << "no position is created by a publication";
  EXPECT_FALSE(positions.contains("z"));
  ASSERT_EQ(out.emitted.size(), 2u);
  EXPECT_EQ(
      out.emitted[0].dump(),
      R"({"channel":"a","generation":"1","publication":{"data":{"x":1},"offset":2},"type":"publication"})");
  EXPECT_EQ(out.emitted[1].at("channel"), "b");

  // The service drops "a": the page is told, and the next pass subscribes it again from where it
  // was.
  ASSERT_FALSE(receive(R"({"push":{"channel":"a","unsubscribe":{"code":2000}}})"));
  EXPECT_EQ(out.emitted.back().dump(),
            R"({"channel":"a","generation":"1","type":"subscription_error"})");
  // The dropped channel left the subscribed map, so this pass subscribes it again with id 4,
  // recovering from offset 2.
  ASSERT_FALSE(session.run_subscription_passes());
  EXPECT_EQ(out.take_writes(),
            std::vector<std::string>{
                R"({"id":4,"subscribe":{"channel":"a","epoch":"E","offset":2,"recover":true}})"});
}

// A disconnect push ends the attempt whatever else it holds; a disconnect that is not an object is
// logged with a null code.
TEST_F(Session, ServerDisconnectIsLoggedWithItsCode) {
  connect("");
  EXPECT_EQ(receive(R"({"push":{"disconnect":{"code":3005,"reason":"token expired"}}})"),
            std::string(push_end::server_disconnect));
  EXPECT_EQ(receive(R"({"push":{"channel":"unknown","disconnect":true}})"),
            std::string(push_end::server_disconnect));
  ASSERT_EQ(out.logged.size(), 2u);
  EXPECT_EQ(out.logged[0].dump(), R"({"details":{"code":3005},"event":"server_disconnect"})");
  EXPECT_EQ(out.logged[1].dump(), R"({"details":{"code":null},"event":"server_disconnect"})");
}

// A failed write, whether during a pass or when answering a ping, ends the attempt as
// write_failed; an emit refused during a publication ends it as overloaded.
TEST_F(Session, FailedWritesAndRefusedDataEndTheAttempt) {
  want({{"a", "1"}});
  connect();
  out.fail_writes = true;
  EXPECT_EQ(session.run_subscription_passes(), std::string(push_end::write_failed));
  EXPECT_EQ(receive("{}"), std::string(push_end::write_failed));

  out.fail_writes = false;
  out.refuse_emit = true;
  EXPECT_EQ(receive(R"({"push":{"channel":"a","pub":{}}})"), std::string(push_end::overloaded));
}

}  // namespace
}  // namespace quorvel

// The page's market requests: each operation's input checks and the request it builds, and the
// round-trip time added to object replies.
#include "market/market_request.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;

// 64 lowercase hex characters, the shape accepted for event ids and directory cursors.
const std::string kHex(64, 'a');
// Lowercase UUID; the same value in uppercase is refused as a board version.
const std::string kUuid = "123e4567-e89b-12d3-a456-426614174000";
// A generation must be exactly 36 bytes; the snapshot cases show 35 and 37 refused.
const std::string kGeneration(36, 'g');

struct Case {
  std::string operation;
  json input;
  // A string means the request must be built with that path; a Row means building must fail with
  // that error.
  std::variant<std::string, errors::Row> expected;  // the path, or the error
};

// Builds the request and checks either the path or the error; the trace tags every failure with
// the operation and its input.
void check(const Case& c) {
  SCOPED_TRACE(c.operation + " " + c.input.dump());
  const auto built = build_market_request(c.operation, c.input);
  if (const auto* path = std::get_if<std::string>(&c.expected)) {
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_EQ(built.value().path, *path);
  } else {
    ASSERT_FALSE(built.ok()) << built.value().path;
    // make() turns the table row into the error value that build_market_request returns.
    EXPECT_EQ(built.error(), std::get<errors::Row>(c.expected).make());
  }
}

// Canonical unsigned decimal only: "0" alone may start with zero, and no sign, space or full-width
// digit is allowed; 19 nines pass while the 20-digit value is refused.
TEST(MarketRequest, DecimalU64) {
  for (const char* good : {"0", "1", "12", "9999999999999999999"})
    EXPECT_TRUE(is_decimal_u64(good));
  for (const char* bad : {"", "007", "00", "10000000000000000000", "-1", "1a", " 1", "１"}) {
    EXPECT_FALSE(is_decimal_u64(bad)) << bad;
  }
}

TEST(MarketRequest, Directory) {
  const std::string view100(100, 'v');
  // Input that is not an object (null, an array) gives the default query with empty after and
  // view; limit is always 100, and since is added only when present and non-empty.
  const Case cases[] = {
      {"directory", nullptr, "/v1/events?limit=100&after=&view="},
      {"directory", json::array({1}), "/v1/events?limit=100&after=&view="},
      {"directory",
       {{"after", kHex}, {"view", "multi:crown,ps3838-2"}, {"since", "0"}},
       "/v1/events?limit=100&after=" + kHex + "&view=multi:crown,ps3838-2&since=0"},
      {"directory",
       {{"after", ""}, {"view", 5}, {"since", ""}},
       "/v1/events?limit=100&after=&view="},
      {"directory", {{"view", view100}}, "/v1/events?limit=100&after=&view=" + view100},
      {"directory", {{"view", view100 + "v"}}, errors::directory_view_invalid},
      {"directory", {{"view", "a b"}}, errors::directory_view_invalid},
      {"directory", {{"view", "a_b"}}, errors::directory_view_invalid},
      {"directory", {{"view", "a/b"}}, errors::directory_view_invalid},
      {"directory", {{"view", "a&b"}, {"after", "x"}}, errors::directory_view_invalid},
      {"directory", {{"after", std::string(64, 'A')}}, errors::directory_cursor_invalid},
      {"directory", {{"after", std::string(63, 'a')}}, errors::directory_cursor_invalid},
      {"directory", {{"since", "007"}}, errors::directory_cursor_invalid},
      {"directory", {{"since", "1&x=1"}}, errors::directory_cursor_invalid},
  };
  for (const auto& c : cases) check(c);
}

TEST(MarketRequest, BoardAndMultiPlatformBoard) {
  // since and board form one version and must come together; since goes through is_decimal_u64 and
  // board must be a lowercase UUID.
  const Case cases[] = {
      {"board", nullptr, "/v1/board"},
      {"board", {{"since", "12"}, {"board", kUuid}}, "/v1/board?since=12&board=" + kUuid},
      {"board", {{"board", kUuid}}, errors::board_version_invalid},
      {"board", {{"since", "12"}}, errors::board_version_invalid},
      {"board", {{"since", "012"}, {"board", kUuid}}, errors::board_version_invalid},
      {"board",
       {{"since", "12"}, {"board", "123E4567-E89B-12D3-A456-426614174000"}},
       errors::board_version_invalid},
      {"board", {{"since", "12"}, {"board", kUuid}, {"diff", 1}}, errors::board_delta_invalid},
      {"board_multi", nullptr, "/v1/board-multi?singles=1"},
      {"board_multi",
       {{"since", "12"}, {"board", kUuid}},
       "/v1/board-multi?since=12&board=" + kUuid + "&singles=1"},
      {"board_multi",
       {{"since", "12"}, {"board", kUuid}, {"diff", 1}},
       "/v1/board-multi?since=12&board=" + kUuid + "&diff=1&singles=1"},
      {"board_multi", {{"diff", 1}}, errors::board_delta_invalid},
      {"board_multi", {{"board", kUuid}, {"diff", 1}}, errors::board_version_invalid},
  };
  for (const auto& c : cases) check(c);
  // Only the integer 1 is accepted as diff: null, 0, 1.0, the string "1", true and 2 are all
  // refused.
  for (const json& diff : {json(nullptr), json(0), json(1.0), json("1"), json(true), json(2)}) {
    check({"board_multi",
           {{"since", "12"}, {"board", kUuid}, {"diff", diff}},
           errors::board_delta_invalid});
  }
}

TEST(MarketRequest, Snapshot) {
  // A 64-hex id with no kind, or a kind that is not a string, goes to /v1/events; kind "match"
  // needs a UUID id and goes to /v1/matches.
  const Case cases[] = {
      {"snapshot",
       {{"event_id", kHex}, {"generation", kGeneration}},
       "/v1/events/" + kHex + "/snapshot"},
      {"snapshot",
       {{"event_id", kHex}, {"kind", 3}, {"generation", kGeneration}},
       "/v1/events/" + kHex + "/snapshot"},
      {"snapshot",
       {{"event_id", kUuid}, {"kind", "match"}, {"generation", kGeneration}},
       "/v1/matches/" + kUuid + "/snapshot"},
      {"snapshot",
       {{"event_id", kUuid}, {"generation", kGeneration}},
       errors::snapshot_input_invalid},
      {"snapshot",
       {{"event_id", kHex}, {"kind", "match"}, {"generation", kGeneration}},
       errors::snapshot_input_invalid},
      {"snapshot",
       {{"event_id", kHex}, {"kind", ""}, {"generation", kGeneration}},
       errors::snapshot_input_invalid},
      {"snapshot",
       {{"event_id", kHex}, {"kind", "Event"}, {"generation", kGeneration}},
       errors::snapshot_input_invalid},
      {"snapshot",
       {{"event_id", kHex}, {"generation", std::string(35, 'g')}},
       errors::snapshot_input_invalid},
      {"snapshot",
       {{"event_id", kHex}, {"generation", std::string(37, 'g')}},
       errors::snapshot_input_invalid},
      {"snapshot", {{"event_id", kHex}}, errors::snapshot_input_invalid},
      {"snapshot", nullptr, errors::snapshot_input_invalid},
  };
  for (const auto& c : cases) check(c);
  const auto built =
      build_market_request("snapshot", {{"event_id", kHex}, {"generation", kGeneration}});
  // The generation travels in the built request beside the path, not inside it, and a snapshot has
  // no body.
  EXPECT_EQ(built.value().generation, kGeneration);
  EXPECT_FALSE(built.value().body.has_value());
}

TEST(MarketRequest, OtherOperations) {
  // selection, health and leads take their path whatever the input is; names are exact, so "Board"
  // and "events" are unknown.
  const Case cases[] = {
      {"selection", nullptr, "/v1/subscriptions"},
      {"health", {{"ignored", true}}, "/v1/sources/status"},
      {"leads", "anything", "/v1/leads"},
      {"Board", nullptr, errors::market_operation_unknown},
      {"events", nullptr, errors::market_operation_unknown},
      {"", nullptr, errors::market_operation_unknown},
  };
  for (const auto& c : cases) check(c);

  // Only null input leaves selection without a body; anything else, even false or a bare string,
  // is sent unchanged as the body.
  EXPECT_FALSE(build_market_request("selection", nullptr).value().body.has_value());
  for (const json& input : {json({{"version", 3}, {"events", {kHex}}}), json(false), json("x")}) {
    const auto post = build_market_request("selection", input);
    ASSERT_TRUE(post.value().body.has_value());
    EXPECT_EQ(*post.value().body, input) << "sent as the POST body";
  }
}

// run_market_request calls the send function once and adds round_trip_ms only to object replies;
// arrays, null and errors come back unchanged.
TEST(MarketRequest, RoundTripAddedToObjectRepliesOnly) {
  struct ReplyCase {
    Result<json> reply;
    bool timed;
  };
  const ReplyCase cases[] = {
      {json({{"round_trip_ms", "from the service"}, {"ok", 1}}), true},
      {json::array({1, 2}), false},
      {json(nullptr), false},
      {errors::subscription_changed, false},
  };
  for (const auto& c : cases) {
    std::vector<MarketHttpRequest> sent;
    const auto result = run_market_request("leads", nullptr, [&](const MarketHttpRequest& r) {
      sent.push_back(r);
      return c.reply;
    });
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(result.ok(), c.reply.ok());
    if (!result.ok()) {
      EXPECT_EQ(result.error(), c.reply.error());
    } else if (c.timed) {
      EXPECT_TRUE(result.value().at("round_trip_ms").is_number_unsigned());
      EXPECT_EQ(result.value().at("ok"), 1);
    } else {
      EXPECT_EQ(result.value(), c.reply.value());
    }
  }

  bool called = false;
  // board without since fails the input check, so the error comes back before the send function is
  // ever called.
  const auto refused = run_market_request("board", {{"board", kUuid}}, [&](const auto&) {
    called = true;
    return Result<json>(json::object());
  });
  EXPECT_EQ(refused.error(), errors::board_version_invalid.make());
  EXPECT_FALSE(called) << "nothing is sent for a refused input";
}

}  // namespace
}  // namespace quorvel

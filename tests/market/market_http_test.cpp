// The market HTTP executor against loopback servers: what it sends, how each outcome is answered,
// and the diagnostics line each failure and each board reply writes.
#include "market/market_http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <mutex>
#include <sstream>
#include <thread>

#include "market/diagnostics.h"
#include "market/market_request.h"
#include "network/test_server.h"

namespace quorvel {
namespace {

using nlohmann::json;
using testing::http_reply;
using testing::ReceivedRequest;

// One diagnostics record as captured through the env's log callback: the event name and its
// details object.
struct Line {
  std::string event;
  json details;
};

// nlohmann::json's default object is a sorted map, so the keys come back in alphabetical order,
// and the expected key lists below are written that way.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Each test gets its own loopback server, whose replies come from respond_, along with a shared
// client, a stop flag, and the log lines captured from every request.
class MarketHttp : public ::testing::Test {
 protected:
  // A client with production settings but a shorter total time-out.
  static std::shared_ptr<HttpClient> make_client(std::chrono::milliseconds total) {
    HttpClientOptions options;
    options.total_timeout = total;
    return std::make_shared<HttpClient>(options);
  }

  // Builds a fresh env on each call. The client lambda copies client_ at that moment, so a test
  // that swaps in a client with another time-out must do so before calling env or send.
  MarketHttpEnv env(std::string base_url) {
    MarketHttpEnv env;
    env.base_url = std::move(base_url);
    env.context = "7";
    env.stop = stop_;
    // The token always succeeds with a fixed value, which the tests expect back in the
    // authorization header.
    env.access_token = [] { return Result<std::string>(std::string("tok-7")); };
    env.client = [client = client_] { return Result<std::shared_ptr<HttpClient>>(client); };
    // Log calls append under the mutex, and lines() copies under the same mutex, so readers see
    // whole records.
    env.log = [this](std::string_view event, const json& details) {
      std::lock_guard hold(lines_mutex_);
      lines_.push_back({std::string(event), details});
    };
    return env;
  }

  Result<json> send(MarketHttpRequest request) {
    return market_request_http(env(server_.url()), request);
  }

  // Returns a copy, so the caller can index it after the lock is released.
  std::vector<Line> lines() {
    std::lock_guard hold(lines_mutex_);
    return lines_;
  }

  // The default reply is 200 with an empty object. Tests replace respond_ before sending when they
  // need something else.
  std::function<std::string(const ReceivedRequest&)> respond_ = [](const ReceivedRequest&) {
    return http_reply(200, "{}");
  };
  // The server calls respond_ through this on every request, so reassigning respond_ changes later
  // replies without restarting the server. respond_ is declared first, so it exists before the
  // server can call it.
  testing::HttpServer server_{[this](const ReceivedRequest& r) { return respond_(r); }};
  std::shared_ptr<HttpClient> client_ = make_client(std::chrono::seconds(5));
  // Held by shared pointer, so every env copy sees the flag the test sets.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex lines_mutex_;
  std::vector<Line> lines_;
};

TEST_F(MarketHttp, SendsOneRequestWithTokenCapabilityAndGeneration) {
  // No body and a 36-character generation: this one is expected as a GET that carries the
  // generation header.
  ASSERT_TRUE(send({"/v1/events/abc/snapshot", std::nullopt, std::string(36, 'g')}).ok());
  // A request with a body goes out as a POST, its JSON written compactly with keys sorted, so "a"
  // comes before "b".
  const auto posted = send({"/v1/subscriptions", json{{"b", 1}, {"a", "盘"}}});
  ASSERT_TRUE(posted.ok());
  EXPECT_EQ(posted.value(), json::object());

  const auto received = server_.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/v1/events/abc/snapshot");
  EXPECT_EQ(received[0].headers.at("authorization"), "Bearer tok-7");
  EXPECT_EQ(received[0].headers.at("x-quorvel-capabilities"), "hdgm-jpznq-t5");
  EXPECT_EQ(received[0].headers.at("x-subscription-generation"), std::string(36, 'g'));
  EXPECT_EQ(received[1].method, "POST");
  EXPECT_EQ(received[1].headers.at("content-type"), "application/json");
  EXPECT_EQ(received[1].body, R"({"a":"盘","b":1})");
  EXPECT_FALSE(received[1].headers.contains("x-subscription-generation"));
  EXPECT_TRUE(lines().empty()) << "only board replies are logged on success";
}

// Every non-success status, including 204, 302 and 418, fails with one mapped error. The path
// chooses the operation label, and for 404 and 501 the multi-board path maps to
// multi_board_unsupported while the plain board maps to market_unavailable.
TEST_F(MarketHttp, StatusMap) {
  struct Case {
    std::string path;
    int status;
    errors::Row error;
    std::string operation;
  };
  const Case cases[] = {
      {"/v1/subscriptions", 400, errors::selection_invalid, "other"},
      {"/v1/board", 401, errors::session_expired, "board"},
      {"/v1/leads", 403, errors::market_forbidden, "other"},
      {"/v1/board-multi?singles=1", 404, errors::multi_board_unsupported, "board"},
      {"/v1/board-multi?singles=1", 501, errors::multi_board_unsupported, "board"},
      {"/v1/board", 404, errors::market_unavailable, "board"},
      {"/v1/board", 501, errors::market_unavailable, "board"},
      {"/v1/subscriptions", 409, errors::subscription_changed, "other"},
      {"/v1/events?limit=100&after=&view=", 429, errors::market_rate_limited, "directory"},
      {"/v1/realtime/renew", 500, errors::market_unavailable, "renew"},
      {"/v1/leads", 204, errors::market_unavailable, "other"},
      {"/v1/leads", 302, errors::market_unavailable, "other"},
      {"/v1/leads", 418, errors::market_unavailable, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.status));
    // The responder captures the loop's case by reference, which stays valid for the send in that
    // iteration. Every reply carries a Location header, so a followed 302 would show up as an
    // extra request.
    respond_ = [&](const ReceivedRequest&) {
      return http_reply(c.status, c.status == 204 ? "" : R"({"error":"x"})",
                        {{"Location", "/v1/board"}});
    };
    // Drops the previous case's record, so exactly one line per case is checked.
    lines_.clear();
    const auto result = send({c.path});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error.make());
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].event, "http_status");
    const json details = lines()[0].details;
    // A status failure logs only these three keys.
    EXPECT_EQ(keys_of(details), (std::vector<std::string>{"elapsed_ms", "operation", "status"}));
    EXPECT_EQ(details.at("status"), c.status);
    EXPECT_EQ(details.at("operation"), c.operation);
  }
  EXPECT_EQ(server_.received().size(), std::size(cases)) << "one request each, no redirect";
}

TEST_F(MarketHttp, BodyLimitIsTwentyMebibytes) {
  // A JSON text of exactly the limit: a string of that many bytes with its quotes.
  const std::string at_limit = "\"" + std::string(kMarketBodyLimit - 2, 'x') + "\"";
  // The responder owns its copy: the server may still be sending when a failed check ends the
  // test. Twenty mebibytes take longer than the fixture's 5 s under the sanitizers.
  respond_ = [at_limit](const ReceivedRequest& r) {
    // /v1/leads gets exactly the limit. Any other target gets one byte more through a trailing
    // space, which is still valid JSON but over the limit.
    return http_reply(200, r.target == "/v1/leads" ? at_limit : at_limit + " ");
  };
  // Swapped in before send, so the env built inside send picks up this 60 s client.
  client_ = make_client(std::chrono::seconds(60));
  const auto accepted = send({"/v1/leads"});
  ASSERT_TRUE(accepted.ok()) << accepted.error().message;
  // The decoded string is the limit minus its two quotes.
  EXPECT_EQ(accepted.value().get_ref<const std::string&>().size(), kMarketBodyLimit - 2);
  const auto refused = send({"/v1/sources/status"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), errors::reply_too_large.make());
  // Neither the accepted nor the refused body writes a line, since /v1/leads and
  // /v1/sources/status are not board requests.
  EXPECT_TRUE(lines().empty());
}

TEST_F(MarketHttp, BodiesDecodeAsOneJsonValue) {
  // Holds 128 opening brackets. Closed at 128 they are accepted, and one more level is refused, so
  // 128 is the deepest nesting allowed.
  const std::string deepest(128, '[');
  struct Case {
    std::string body;
    std::optional<json> value;  // nullopt: refused as not JSON
  };
  // Empty text, an unfinished object, a second top-level value and invalid UTF-8 are all refused
  // as market_reply_invalid. The last case shows that brackets inside strings do not count toward
  // depth.
  const Case cases[] = {
      {"null", json(nullptr)},
      {" [1,\"a\"] ", json::array({1, "a"})},
      {"", std::nullopt},
      {"{", std::nullopt},
      {"{} {}", std::nullopt},
      {"\"\xff\"", std::nullopt},
      {deepest + std::string(128, ']'), json::parse(deepest + std::string(128, ']'))},
      {deepest + "[" + std::string(129, ']'), std::nullopt},
      {R"(["[[[[", {"k": "]]]"}])", json::parse(R"(["[[[[", {"k": "]]]"}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 20));
    respond_ = [&](const ReceivedRequest&) { return http_reply(200, c.body); };
    const auto result = send({"/v1/leads"});
    if (c.value) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value(), *c.value);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), errors::market_reply_invalid.make());
    }
  }
  // Neither decoded nor refused bodies on this path write a line.
  EXPECT_TRUE(lines().empty());
}

TEST_F(MarketHttp, StopFlagIsCheckedBeforeSendingAndAfterReading) {
  // Set before sending, so the request never reaches the server.
  stop_->store(true);
  const auto before = send({"/v1/board"});
  EXPECT_EQ(before.error(), errors::connection_stopped.make());
  EXPECT_TRUE(server_.received().empty());

  stop_->store(false);
  respond_ = [&](const ReceivedRequest&) {
    stop_->store(true);  // stopped while the reply is on its way
    return http_reply(200, R"({"revision":1})");
  };
  const auto during = send({"/v1/board"});
  EXPECT_EQ(during.error(), errors::reply_too_large.make());
  EXPECT_EQ(server_.received().size(), 1u);
  EXPECT_TRUE(lines().empty());
}

TEST_F(MarketHttp, BoardReplyWritesItsTimingLine) {
  const std::string board =
      R"({"server_time_ms":1700000000000,"computed_at_ms":1699999999000,"revision":41,)"
      R"("full":true,"matches":[{},{},{}],"removed":[]})";
  respond_ = [&](const ReceivedRequest&) { return http_reply(200, board); };
  // Taken before sending, so the logged request start can be no earlier than this.
  const auto started = unix_ms_now();
  const auto result = send({"/v1/board-multi?singles=1"});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().at("revision"), 41);

  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, "board_http");
  const json d = lines()[0].details;
  EXPECT_EQ(keys_of(d),
            (std::vector<std::string>{"accept_gzip", "auth_ms", "body_ms", "bytes",
                                      "computed_at_ms", "content_encoding", "context", "elapsed_ms",
                                      "expected_bytes", "full", "headers_ms", "http_version",
                                      "match_count", "parse_ms", "prepare_ms", "removed_count",
                                      "request_started_at_ms", "revision", "server_time_ms"}));
  EXPECT_EQ(d.at("accept_gzip"), true);
  // The reply is uncompressed and has a Content-Length, so the received bytes and the announced
  // bytes both equal the body size.
  EXPECT_EQ(d.at("bytes"), board.size());
  EXPECT_EQ(d.at("expected_bytes"), board.size());
  EXPECT_EQ(d.at("content_encoding"), "identity");
  EXPECT_EQ(d.at("context"), "7");
  EXPECT_EQ(d.at("http_version"), "HTTP/1.1");
  EXPECT_EQ(d.at("match_count"), 3);
  EXPECT_EQ(d.at("removed_count"), 0);
  EXPECT_EQ(d.at("full"), true);
  EXPECT_EQ(d.at("server_time_ms"), 1700000000000);
  EXPECT_GE(d.at("request_started_at_ms").get<std::uint64_t>(), started);
  // Each duration is written as an unsigned integer number of milliseconds.
  for (const char* ms :
       {"auth_ms", "body_ms", "elapsed_ms", "headers_ms", "parse_ms", "prepare_ms"}) {
    EXPECT_TRUE(d.at(ms).is_number_unsigned()) << ms;
  }
  // Preparation is one part of the whole elapsed time.
  EXPECT_LE(d.at("prepare_ms").get<std::uint64_t>(), d.at("elapsed_ms").get<std::uint64_t>());
}

// Each timing field measures its own stretch: a token source that takes 100 ms and a reply head
// that comes 400 ms after the request.
TEST_F(MarketHttp, TimingFieldsMeasureTheirOwnStretch) {
  // The reply head comes 400 ms after the request arrives, which bounds headers_ms from below.
  respond_ = [](const ReceivedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return http_reply(200, R"({"full":true})");
  };
  MarketHttpEnv slow = env(server_.url());
  slow.access_token = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Result<std::string>(std::string("tok-7"));
  };
  // Runs through run_market_request under the "board" operation. Its reply gains round_trip_ms,
  // which must cover at least the logged elapsed time.
  const auto reply = run_market_request("board", nullptr, [&](const MarketHttpRequest& request) {
    return market_request_http(slow, request);
  });
  ASSERT_TRUE(reply.ok());
  ASSERT_EQ(lines().size(), 1u);
  const json d = lines()[0].details;
  const auto ms = [&](const char* key) { return d.at(key).get<std::uint64_t>(); };
  EXPECT_GE(ms("auth_ms"), 100u);
  EXPECT_LT(ms("auth_ms"), 400u) << "the token wait only";
  EXPECT_GE(ms("prepare_ms"), ms("auth_ms")) << "from the start to the request going out";
  EXPECT_LT(ms("prepare_ms"), 400u);
  EXPECT_GE(ms("headers_ms"), 400u) << "from the request to the reply head";
  // Covers at least the 100 ms token wait plus the 400 ms reply delay.
  EXPECT_GE(ms("elapsed_ms"), 500u);
  EXPECT_GE(reply.value().at("round_trip_ms").get<std::uint64_t>(), ms("elapsed_ms"));
}

TEST_F(MarketHttp, ContentEncodingAsDelivered) {
  const std::string body = R"({"revision":2})";
  struct Case {
    std::optional<std::string> header;
    std::string label;
    json expected_bytes;
  };
  // A missing header is labelled identity and has an expected length. A "GZIP" header is labelled
  // other, because label matching is case-sensitive, yet the client still decodes that body. bytes
  // always counts the decoded body.
  const Case cases[] = {
      {std::nullopt, "identity", body.size()},
      {"gzip", "gzip", nullptr},  // Content-Length counts the compressed bytes
      {"GZIP", "other", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    respond_ = [&](const ReceivedRequest&) {
      if (!c.header) return http_reply(200, body);
      return http_reply(200, testing::gzip(body), {{"Content-Encoding", *c.header}});
    };
    lines_.clear();
    const auto result = send({"/v1/board"});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().at("revision"), 2) << "decoded by the client";
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].details.at("content_encoding"), c.label);
    EXPECT_EQ(lines()[0].details.at("expected_bytes"), c.expected_bytes);
    EXPECT_EQ(lines()[0].details.at("bytes"), body.size());
  }
  // Known single encodings pass through as their own label. A list of encodings or a control
  // character gives "other".
  for (const char* exact : {"br", "deflate", "identity"}) {
    EXPECT_EQ(content_encoding_label(std::string(exact)), exact);
  }
  EXPECT_EQ(content_encoding_label(std::string("gzip, br")), "other");
  EXPECT_EQ(content_encoding_label(std::string("gz\x01ip")), "other");
}

TEST(BoardReplyFacts, OnlyQualifyingValuesAreTaken) {
  // Every value here fails its check: a negative revision, a fractional time, a string time, 1 for
  // a boolean, and an object instead of the matches array. Only the removed array qualifies and is
  // counted as 2.
  const json facts = board_reply_facts({{"revision", -1},
                                        {"server_time_ms", 1.5},
                                        {"computed_at_ms", "5"},
                                        {"full", 1},
                                        {"matches", json::object()},
                                        {"removed", json::array({1, 2})}});
  EXPECT_EQ(facts, json({{"computed_at_ms", nullptr},
                         {"full", nullptr},
                         {"match_count", nullptr},
                         {"removed_count", 2},
                         {"revision", nullptr},
                         {"server_time_ms", nullptr}}));
  // Zero is a valid revision, a float 1.0 is not, and a non-object reply yields null counts.
  EXPECT_EQ(board_reply_facts({{"revision", 0}}).at("revision"), 0);
  EXPECT_EQ(board_reply_facts({{"revision", 1.0}}).at("revision"), nullptr);
  EXPECT_EQ(board_reply_facts(json::array()).at("match_count"), nullptr);
}

TEST_F(MarketHttp, AccessTokenFailureIsLoggedAndAnsweredUnchanged) {
  auto failing = env(server_.url());
  // The token failure comes back unchanged, no request is sent, and one http_access_error line
  // records the error's code.
  failing.access_token = [] { return Result<std::string>(errors::workspace_changed); };
  const auto result = market_request_http(failing, {"/v1/realtime/renew", json::object()});
  EXPECT_EQ(result.error(), errors::workspace_changed.make());
  EXPECT_TRUE(server_.received().empty());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, "http_access_error");
  const json d = lines()[0].details;
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"code", "context", "elapsed_ms", "operation"}));
  EXPECT_EQ(d.at("code"), "unauthorized");
  EXPECT_EQ(d.at("operation"), "renew");

  auto no_client = env(server_.url());
  // A failing client factory returns its own error. The count stays at the one earlier line,
  // because this failure writes nothing.
  no_client.client = [] {
    return Result<std::shared_ptr<HttpClient>>(errors::service_address_not_https);
  };
  EXPECT_EQ(market_request_http(no_client, {"/v1/board"}).error(),
            errors::service_address_not_https.make());
  EXPECT_EQ(lines().size(), 1u) << "an unavailable client writes nothing";
}

// No reply head: nothing listens on the port, or the service takes the request and never
// answers within the client's time-out.
TEST_F(MarketHttp, NoResponseIsUnreachable) {
  // Reads the request, then stays silent for 1500 ms, which is past the 700 ms client time-out set
  // below.
  testing::TcpServer silent([](testing::Stream& stream) {
    if (testing::read_request(stream)) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  client_ = make_client(std::chrono::milliseconds(700));
  struct Case {
    int port;
    bool connect;
    bool timeout;
  };
  // The free port gives a connect failure without a time-out, and the silent server gives a
  // time-out without a connect failure. Both are reported in the headers phase.
  for (const Case& c :
       {Case{testing::free_port(), true, false}, Case{silent.port(), false, true}}) {
    SCOPED_TRACE(c.port);
    lines_.clear();
    const auto result = market_request_http(env("http://127.0.0.1:" + std::to_string(c.port)),
                                            {"/v1/events?limit=100&after=&view="});
    EXPECT_EQ(result.error(), errors::market_unreachable.make());
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].event, "http_error");
    // elapsed_ms is copied from the logged line, because its value varies from run to run.
    EXPECT_EQ(lines()[0].details, json({{"connect", c.connect},
                                        {"elapsed_ms", lines()[0].details.at("elapsed_ms")},
                                        {"operation", "directory"},
                                        {"phase", "headers"},
                                        {"timeout", c.timeout}}));
  }
}

// A chunked reply announces no length: the board line has "expected_bytes" null.
TEST_F(MarketHttp, ChunkedReplyHasNoExpectedLength) {
  const std::string board = R"({"revision":3,"matches":[]})";
  // Chunk framing is the size in hex, CRLF, the data and CRLF. An empty text produces the
  // terminating "0\r\n\r\n".
  const auto chunk = [](std::string_view text) {
    std::ostringstream out;
    out << std::hex << text.size() << "\r\n" << text << "\r\n";
    return out.str();
  };
  testing::TcpServer chunked([&](testing::Stream& stream) {
    if (!testing::read_request(stream)) return;
    stream.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The body is split after its fifth byte into two chunks, followed by the terminator.
    stream.write(chunk(board.substr(0, 5)) + chunk(board.substr(5)) + chunk(""));
  });
  const auto result =
      market_request_http(env("http://127.0.0.1:" + std::to_string(chunked.port())), {"/v1/board"});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value().at("revision"), 3);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, "board_http");
  EXPECT_EQ(lines()[0].details.at("expected_bytes"), nullptr);
  EXPECT_EQ(lines()[0].details.at("bytes"), board.size());
}

// A body the client cannot decode is a body failure whose cause names the decoding.
TEST_F(MarketHttp, UndecodableBodyNamesTheDecodingFailure) {
  // The reply claims gzip but sends plain text, so the client's decoding fails while the body is
  // read.
  respond_ = [](const ReceivedRequest&) {
    return http_reply(200, "not gzip at all", {{"Content-Encoding", "gzip"}});
  };
  const auto result = send({"/v1/board"});
  EXPECT_EQ(result.error(), errors::market_reply_incomplete.make());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].event, "http_error");
  const json d = lines()[0].details;
  EXPECT_EQ(d.at("phase"), "body");
  EXPECT_EQ(d.at("kind"), "InvalidData");
  EXPECT_EQ(d.at("content_encoding"), "gzip");
  // Null, matching the earlier gzip case: an announced length is not reported for a gzip body.
  EXPECT_EQ(d.at("expected_bytes"), nullptr);
  EXPECT_EQ(d.at("cause"), json({{"body", false},
                                 {"connect", false},
                                 {"decode", true},
                                 {"io_kind", "InvalidData"},
                                 {"os_code", nullptr},
                                 {"timeout", false}}));
}

// A 200 head announcing 100 bytes, then 10 of them; then the connection closes or stalls.
TEST_F(MarketHttp, BodyThatStopsPartWayIsIncomplete) {
  struct Case {
    bool stall;
    std::string kind;
    bool timeout;
  };
  // Closing after 10 of the 100 announced bytes gives UnexpectedEof. Stalling past the 700 ms
  // time-out gives TimedOut, with the timeout flag set.
  for (const Case& c : {Case{false, "UnexpectedEof", false}, Case{true, "TimedOut", true}}) {
    SCOPED_TRACE(c.kind);
    // A new server for each case, whose handler reads the case through a reference that stays
    // valid for the iteration.
    testing::TcpServer server([&](testing::Stream& stream) {
      if (!testing::read_request(stream)) return;
      stream.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
      if (c.stall) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    lines_.clear();
    // Set before the env is built, so this request uses the 700 ms time-out.
    client_ = make_client(std::chrono::milliseconds(700));
    const auto result = market_request_http(
        env("http://127.0.0.1:" + std::to_string(server.port())), {"/v1/board"});
    EXPECT_EQ(result.error(), errors::market_reply_incomplete.make());
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].event, "http_error");
    const json d = lines()[0].details;
    // A body failure logs head and body facts but no auth or parse timings.
    EXPECT_EQ(keys_of(d),
              (std::vector<std::string>{"accept_gzip", "body_ms", "bytes", "cause",
                                        "content_encoding", "context", "elapsed_ms",
                                        "expected_bytes", "headers_ms", "http_version", "kind",
                                        "operation", "phase", "request_started_at_ms"}));
    EXPECT_EQ(d.at("phase"), "body");
    EXPECT_EQ(d.at("bytes"), 10);
    EXPECT_EQ(d.at("expected_bytes"), 100);
    EXPECT_EQ(d.at("kind"), c.kind);
    EXPECT_EQ(d.at("context"), "7");
    EXPECT_EQ(d.at("cause"), json({{"body", true},
                                   {"connect", false},
                                   {"decode", false},
                                   {"io_kind", c.kind},
                                   {"os_code", nullptr},
                                   {"timeout", c.timeout}}));
  }
}

// Accepts one connection, answers a 200 head announcing 100 bytes and 10 of them, then resets
// the connection (SO_LINGER 0) instead of closing it.
class ResettingServer {
 public:
  // The port stays zero from value-initialisation, so the kernel picks a free one, and getsockname
  // reads it back.
  ResettingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Reads only until the blank line that ends the request head, then answers regardless of what
    // was read.
    thread_ = std::thread([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buffer[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
      // The pause lets the client take the head and the 10 body bytes before the connection is
      // reset.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
    });
  }
  // Shutting down the listener makes a pending accept fail if no client ever connected, so the
  // thread returns and join completes.
  ~ResettingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A reset in the middle of the body is reported as ConnectionReset, carries ECONNRESET as its
// system code, and is labelled operation "other" for /v1/leads.
TEST_F(MarketHttp, ResetDuringTheBodyCarriesTheSystemError) {
  ResettingServer server;
  const auto result =
      market_request_http(env("http://127.0.0.1:" + std::to_string(server.port())), {"/v1/leads"});
  EXPECT_EQ(result.error(), errors::market_reply_incomplete.make());
  ASSERT_EQ(lines().size(), 1u);
  const json d = lines()[0].details;
  EXPECT_EQ(d.at("kind"), "ConnectionReset");
  EXPECT_EQ(d.at("operation"), "other");
  EXPECT_EQ(d.at("cause").at("io_kind"), "ConnectionReset");
  EXPECT_EQ(d.at("cause").at("os_code"), ECONNRESET);
  EXPECT_EQ(d.at("cause").at("body"), true);
}

}  // namespace
}  // namespace quorvel

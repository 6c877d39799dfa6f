// The pure parts of a push connection's set-up and loop: the address rules, the upgrade request,
// how read failures are named, the heartbeat boundary, and emit_push_data on the ledger. Also the
// set-up failures that end an attempt before any socket is opened.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "market/push_connection.h"
#include "network/service_client.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string kBase = "http://127.0.0.1:47846";

std::string failure_of(const std::variant<UrlParts, std::string>& checked) {
  const auto* failure = std::get_if<std::string>(&checked);
  return failure ? *failure : std::string();
}

TEST(PushAddress, FollowsTheServiceHost) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"wss://127.0.0.1:47847/connection/websocket", kBase, ""},
      {"wss://127.0.0.1/connection/websocket", kBase, ""},
      {"wss://odds.quorvel.example/connection/websocket", "https://odds.quorvel.example", ""},
      {"ws://127.0.0.1:47847/connection/websocket", kBase, "推送必须使用同一服务的加密地址。"},
      {"wss://127.0.0.2:47847/connection/websocket", kBase, "推送必须使用同一服务的加密地址。"},
      {"wss://Odds.quorvel.example/connection/websocket", "https://odds.quorvel.example",
       "推送必须使用同一服务的加密地址。"},
      {"wss://127.0.0.1:47847/connection/websocket?x=1", kBase, "推送必须使用同一服务的加密地址。"},
      {"wss://127.0.0.1:47847/connection/websocket?", kBase, "推送必须使用同一服务的加密地址。"},
      {"wss://127.0.0.1:47847/connection/websocket#f", kBase, "推送必须使用同一服务的加密地址。"},
      {"wss://u@127.0.0.1:47847/connection/websocket", kBase, "推送必须使用同一服务的加密地址。"},
      {"wss://u:p@127.0.0.1:47847/connection/websocket", kBase, "推送必须使用同一服务的加密地址。"},
      {"wss://127.0.0.1:47847/connection/websocket/", kBase, "推送必须使用同一服务的加密地址。"},
      {"wss://127.0.0.1:47847/", kBase, "推送必须使用同一服务的加密地址。"},
      {"not a url", kBase, "推送地址无效。"},
      {"wss://127.0.0.1:47847/connection/websocket", "::", "服务地址无效。"},
  };
  for (const auto& [push, base, failure] : cases) {
    EXPECT_EQ(failure_of(check_push_address(push, base)), failure) << push << " / " << base;
  }
}

TEST(PushAddress, TheBuiltAddressesAgree) {
  EXPECT_EQ(failure_of(check_push_address(PUSH_URL, BASE_URL)), "");
}

TEST(PushAddress, UpgradeRequestNamesHostPortAndPath) {
  const auto with_port = parse_url("wss://127.0.0.1:47847/connection/websocket");
  const auto request = push_upgrade_request(*with_port);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->host, "127.0.0.1:47847");
  EXPECT_EQ(request->target, "/connection/websocket");

  const auto without_port = parse_url("wss://odds.quorvel.example/connection/websocket");
  EXPECT_EQ(push_upgrade_request(*without_port)->host, "odds.quorvel.example");

  UrlParts spliced = *with_port;
  spliced.host = "127.0.0.1\r\nX-Injected: 1";
  EXPECT_FALSE(push_upgrade_request(spliced)) << "no header can be smuggled in";
  spliced = *with_port;
  spliced.path = "/connection/websocket HTTP/1.1";
  EXPECT_FALSE(push_upgrade_request(spliced));
}

TEST(PushReadFailure, Kinds) {
  namespace websocket = boost::beast::websocket;
  namespace net = boost::asio;
  const std::vector<std::pair<boost::system::error_code, std::string>> cases = {
      {make_error_code(boost::system::errc::connection_reset), "io:ConnectionReset"},
      {boost::system::error_code(EPIPE, boost::system::system_category()), "io:BrokenPipe"},
      {net::error::eof, "io:UnexpectedEof"},
      {net::ssl::error::stream_truncated, "io:UnexpectedEof"},
      {boost::system::error_code(1, net::error::get_ssl_category()), "tls"},
      {websocket::error::bad_opcode, "protocol"},
      {websocket::error::bad_reserved_bits, "protocol"},
      {websocket::error::message_too_big, "other"},
      {websocket::error::bad_frame_payload, "other"},
      {net::error::operation_aborted, "io:Uncategorized"},
  };
  for (const auto& [error, kind] : cases) EXPECT_EQ(read_failure_kind(error), kind) << error;
}

TEST(PushHeartbeat, TwentyTwoSecondsAreNotYetTooMany) {
  const std::chrono::steady_clock::time_point last{1h};
  EXPECT_FALSE(heartbeat_expired(last, last + 22s, 22s));
  EXPECT_TRUE(heartbeat_expired(last, last + 22s + 1ns, 22s));
}

class PageRecorder final : public EventEmitter {
 public:
  void emit(const std::string& event, std::string payload) override {
    if (fail) throw std::runtime_error("gone");
    events.emplace_back(event, std::move(payload));
  }
  bool fail = false;
  std::vector<std::pair<std::string, std::string>> events;
};

// The worker's side of an attempt, owned by the test.
struct Attempt {
  Attempt() { app.events = page; }
  AttemptEnv env() {
    return {.app = app,
            .auth = auth,
            .context = context,
            .scope_id = scope_id,
            .stop = stop,
            .queue = queue.receiver,
            .ledger = ledger,
            .recovery_positions = positions,
            .desired_channels = desired,
            .attempt_start = clock->now(),
            .clock = *clock};
  }
  std::shared_ptr<PageRecorder> page = std::make_shared<PageRecorder>();
  AppHandle app;
  AuthState auth;
  std::string context = "3";
  std::string scope_id = "http://127.0.0.1:47846|u1";
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  WorkerQueue queue = make_worker_queue(kWorkerQueueCapacity);
  AckLedger ledger;
  RecoveryPositions positions;
  DesiredChannels desired;
  std::shared_ptr<WorkerClock> clock = system_worker_clock();
};

TEST(PushEmit, ChargesTheLedgerAndWritesTheEnvelope) {
  Attempt attempt;
  auto env = attempt.env();
  const json data = {{"type", "clock"}, {"serverTime", nullptr}, {"roundTripMs", 3}};
  ASSERT_FALSE(emit_push_data(env, data));
  ASSERT_EQ(attempt.page->events.size(), 1u);
  EXPECT_EQ(attempt.page->events[0].first, "market-feed");
  EXPECT_EQ(attempt.page->events[0].second,
            R"({"context":"3","scopeId":"http://127.0.0.1:47846|u1","sequence":1,)"
            R"("data":{"roundTripMs":3,"serverTime":null,"type":"clock"}})");
  EXPECT_EQ(attempt.ledger.total_bytes(), data.dump().size());

  attempt.page->fail = true;
  EXPECT_EQ(emit_push_data(env, data), "界面通信失败。");
  EXPECT_EQ(attempt.ledger.outstanding(), 2u) << "a failed emit stays charged";

  attempt.page->fail = false;
  while (attempt.ledger.reserve(1)) {
  }
  EXPECT_EQ(emit_push_data(env, data), "界面处理积压，重新同步。");
  EXPECT_EQ(attempt.page->events.size(), 1u);
}

TEST(PushSetup, FailuresBeforeAnySocket) {
  std::vector<json> logged;
  int proxy_lookups = 0;
  PushDeps deps{.push_url = "wss://127.0.0.1:47847/connection/websocket",
                .base_url = kBase,
                .access_token = nullptr,
                .renew = nullptr,
                .diagnostics =
                    [&](std::string_view event, const json& details) {
                      logged.push_back({{"event", event}, {"details", details}});
                    },
                .proxy = [&](std::string_view, bool) -> ProxyDecision {
                  ++proxy_lookups;
                  return std::string("系统代理地址无效。");
                }};
  Attempt attempt;
  auto env = attempt.env();

  const auto token_fails = [&](CommandError error) {
    deps.access_token = [error](auto&&...) -> Result<std::string> { return error; };
    return run_push_connection(env, deps);
  };
  EXPECT_EQ(token_fails(errors::not_signed_in.make()), "请先登录。");
  EXPECT_EQ(token_fails(errors::workspace_changed.make()), "账号工作区已经变化。");
  EXPECT_EQ(token_fails(errors::account_unreachable.make()), "续期登录凭证时网络中断，正在重试。");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].dump(), R"({"details":{"code":"unauthorized"},"event":"access_error"})");
  EXPECT_EQ(logged[2].at("details").at("code"), "network");

  deps.access_token = [](auto&&...) -> Result<std::string> { return std::string(43, 't'); };
  deps.push_url = "wss://127.0.0.1:47847/connection/websocket/";
  EXPECT_EQ(run_push_connection(env, deps), "推送必须使用同一服务的加密地址。");
  EXPECT_EQ(proxy_lookups, 0) << "no socket for a URL that breaks the rules";

  deps.push_url = "wss://127.0.0.1:47847/connection/websocket";
  EXPECT_EQ(run_push_connection(env, deps), "系统代理地址无效。")
      << "the socket's failure text is the end reason";
  EXPECT_EQ(logged.size(), 3u) << "only token failures are logged here";
  EXPECT_TRUE(attempt.page->events.empty());
}

}  // namespace
}  // namespace quorvel

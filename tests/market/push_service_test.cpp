// Push connections end to end against the local service's TLS WebSocket, started once for the
// program on free ports with a throwaway CA: connect, subscribe, publications as "market-feed"
// payloads, pings, renewal, the service's fault knobs and the end reasons they give, and one
// connection through a real tinyproxy CONNECT tunnel.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "market/local_push_service.h"
#include "market/push_connection.h"
#include "network/test_server.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

testing::LocalPushService* service = nullptr;

class PageRecorder final : public EventEmitter {
 public:
  void emit(const std::string& event, std::string payload) override {
    std::lock_guard guard(lock_);
    EXPECT_EQ(event, "market-feed");
    payloads_.push_back(json::parse(payload));
    if (on_payload) on_payload(payloads_.back());
    changed_.notify_all();
  }
  // Called with each payload as it arrives (a page that acknowledges, say).
  std::function<void(const json&)> on_payload;
  // Waits for a payload whose data has this "type" (and channel, when given); null on time-out.
  json wait_for(const std::string& type, std::chrono::milliseconds limit = 10s) {
    std::unique_lock guard(lock_);
    json found;
    changed_.wait_for(guard, limit, [&] {
      for (const auto& p : payloads_) {
        if (p["data"]["type"] == type) {
          found = p;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Waits until `count` payloads of this "type" arrived; false on time-out.
  bool wait_count(const std::string& type, std::size_t count,
                  std::chrono::milliseconds limit = 10s) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] {
      return static_cast<std::size_t>(
                 std::count_if(payloads_.begin(), payloads_.end(),
                               [&](const json& p) { return p["data"]["type"] == type; })) >= count;
    });
  }
  std::vector<json> payloads() {
    std::lock_guard guard(lock_);
    return payloads_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<json> payloads_;
};

class PushService : public ::testing::Test {
 protected:
  void SetUp() override {
    service->control("POST", "/reset");
    fresh();
    token_ = service->sign_in();
    ASSERT_EQ(token_.size(), 43u);
    deps_ = {.push_url = service->push_url(),
             .base_url = service->base_url(),
             .access_token = [this](auto&&...) -> Result<std::string> { return token_; },
             // A renewal thread may outlive the test: it holds its own copy of the token.
             .renew = [token = token_](const RenewHandover&, std::string_view path,
                                       const json& body) -> Result<json> {
               const auto outcome = service->post(std::string(path), body, token);
               if (!outcome.complete() || outcome.reply->status != 200) {
                 return errors::market_unavailable.make();
               }
               return json::parse(outcome.reply->body);
             },
             .diagnostics =
                 [this](std::string_view event, const json& details) {
                   std::lock_guard guard(log_lock_);
                   logged_.push_back({{"event", event}, {"details", details}});
                 },
             .proxy = [](std::string_view, bool) -> ProxyDecision { return std::monostate{}; }};
  }
  void TearDown() override {
    stop_->store(true);
    if (attempt_.valid()) attempt_.wait_for(5s);
  }

  // What the worker keeps across attempts, new.
  void fresh() {
    page_ = std::make_shared<PageRecorder>();
    app_.events = page_;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    queue_ = make_worker_queue(kWorkerQueueCapacity);
    ledger_ = AckLedger{};
    positions_.clear();
    desired_.clear();
    std::lock_guard guard(log_lock_);
    logged_.clear();
  }

  void want(std::initializer_list<Channel> channels) {
    ASSERT_TRUE(queue_.sender.try_send(Channels{ChannelList(channels)}));
  }

  // Runs one attempt on its own thread, as the worker would.
  void start() {
    attempt_ = std::async(std::launch::async, [this] {
      AttemptEnv env{.app = app_,
                     .auth = auth_,
                     .context = context_,
                     .scope_id = scope_id_,
                     .stop = stop_,
                     .queue = queue_.receiver,
                     .ledger = ledger_,
                     .recovery_positions = positions_,
                     .desired_channels = desired_,
                     .attempt_start = clock_->now(),
                     .clock = *clock_};
      return run_push_connection(env, deps_);
    });
  }

  // The end reason of the running attempt.
  AttemptOutcome outcome(std::chrono::seconds limit = 10s) {
    if (attempt_.wait_for(limit) != std::future_status::ready) {
      stop_->store(true);
      ADD_FAILURE() << "the attempt did not end";
      return attempt_.get();
    }
    return attempt_.get();
  }

  void wait_connected() {
    const json connected = page_->wait_for("connected");
    ASSERT_FALSE(connected.is_null()) << "no connected payload";
  }

  std::vector<json> logged(const std::string& event) {
    std::lock_guard guard(log_lock_);
    std::vector<json> found;
    for (const auto& entry : logged_) {
      if (entry["event"] == event) found.push_back(entry["details"]);
    }
    return found;
  }

  static std::vector<json> events_named(const std::vector<json>& log, const std::string& name) {
    std::vector<json> found;
    for (const auto& entry : log) {
      if (entry.value("event", "") == name) found.push_back(entry);
    }
    return found;
  }

  std::string token_;
  std::shared_ptr<PageRecorder> page_ = std::make_shared<PageRecorder>();
  AppHandle app_;
  AuthState auth_;
  std::string context_ = "4";
  std::string scope_id_ = "http://127.0.0.1:47846|demo";
  StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
  WorkerQueue queue_ = make_worker_queue(kWorkerQueueCapacity);
  AckLedger ledger_;
  RecoveryPositions positions_;
  DesiredChannels desired_;
  std::shared_ptr<WorkerClock> clock_ = system_worker_clock();
  PushDeps deps_;
  std::future<AttemptOutcome> attempt_;
  std::mutex log_lock_;
  std::vector<json> logged_;
};

TEST_F(PushService, SubscribesDeliversPublicationsAndStopsWithACloseFrame) {
  want({{"source:crown", "g1"}});
  start();
  const json connected = page_->wait_for("connected");
  ASSERT_FALSE(connected.is_null());
  EXPECT_EQ(connected["context"], "4");
  EXPECT_EQ(connected["scopeId"], scope_id_);
  EXPECT_EQ(connected["sequence"], 1);
  EXPECT_TRUE(connected["data"]["serverTime"].is_number_integer());
  EXPECT_GE(connected["data"]["roundTripMs"], 1);
  ASSERT_EQ(logged("connected").size(), 1u);
  EXPECT_EQ(logged("connected")[0]["channels"], 1);

  const json subscribed = page_->wait_for("subscribed");
  ASSERT_FALSE(subscribed.is_null());
  EXPECT_EQ(subscribed["data"]["channel"], "source:crown");
  EXPECT_EQ(subscribed["data"]["generation"], "g1");

  service->control("POST", "/push/action",
                   {{"action", "publish"}, {"channel", "source:crown"}, {"data", {{"n", 1}}}});
  const json publication = page_->wait_for("publication");
  ASSERT_FALSE(publication.is_null());
  EXPECT_EQ(publication["data"]["channel"], "source:crown");
  EXPECT_EQ(publication["data"]["generation"], "g1");
  EXPECT_EQ(publication["data"]["publication"]["data"], json({{"n", 1}}));
  EXPECT_GT(publication["sequence"], subscribed["sequence"]);

  const auto stopped_at = std::chrono::steady_clock::now();
  stop_->store(true);
  EXPECT_EQ(outcome(2s), std::nullopt) << "a stop ends the attempt without a reason";
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 500ms)
      << "within about one read slice on a quiet line";
  EXPECT_EQ(positions_.at("source:crown")["offset"], publication["data"]["publication"]["offset"])
      << "the publication's offset is kept for the next attempt";

  const auto log = service->ws_log();
  ASSERT_EQ(events_named(log, "connect").size(), 1u);
  EXPECT_EQ(events_named(log, "connect")[0]["capabilities"], "hdgm-jpznq-t5");
  ASSERT_EQ(events_named(log, "subscribe").size(), 1u);
  EXPECT_EQ(events_named(log, "subscribe")[0]["recover"], false);
  // Our close frame carries no code, which the service sees as 1005.
  for (int i = 0; i < 50 && events_named(service->ws_log(), "closed").empty(); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  const auto closed = events_named(service->ws_log(), "closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]["code"], 1005);
}

// A page that acknowledges what it gets is never cut off, however much arrives: acknowledgements
// reach the ledger while the connection runs.
TEST_F(PushService, AcknowledgedPublicationsNeverBackUp) {
  page_->on_payload = [this](const json& payload) {
    EXPECT_TRUE(queue_.sender.try_send(Ack{payload["sequence"].get<std::uint64_t>()}));
  };
  want({{"source:crown", "g1"}});
  start();
  ASSERT_FALSE(page_->wait_for("subscribed").is_null());
  for (int n = 0; n < 300; ++n) {
    service->control("POST", "/push/action",
                     {{"action", "publish"}, {"channel", "source:crown"}, {"data", {{"n", n}}}});
  }
  EXPECT_TRUE(page_->wait_count("publication", 300));
  EXPECT_EQ(attempt_.wait_for(0s), std::future_status::timeout) << "still connected";
  stop_->store(true);
  EXPECT_EQ(outcome(), std::nullopt);
}

TEST_F(PushService, NextAttemptRecoversFromTheStoredPosition) {
  desired_ = {{"source:crown", "g1"}};
  positions_["source:crown"] = {{"epoch", "old-epoch"}, {"offset", 3}};
  start();
  ASSERT_FALSE(page_->wait_for("subscribed").is_null());
  stop_->store(true);
  EXPECT_EQ(outcome(), std::nullopt);

  const auto subscribes = events_named(service->ws_log(), "subscribe");
  ASSERT_EQ(subscribes.size(), 1u);
  EXPECT_EQ(subscribes[0]["recover"], true);
  EXPECT_EQ(subscribes[0]["epoch"], "old-epoch");
  EXPECT_EQ(subscribes[0]["offset"], 3);
}

TEST_F(PushService, PingsAreAnsweredAndRenewalsGiveClocks) {
  service->control("PUT", "/push", {{"ping_ms", 200}});
  deps_.timings.renewal_interval = 300ms;
  start();
  const json clock = page_->wait_for("clock");
  ASSERT_FALSE(clock.is_null());
  EXPECT_TRUE(clock["data"]["serverTime"].is_number_integer());
  EXPECT_TRUE(clock["data"]["roundTripMs"].is_number_unsigned());
  stop_->store(true);
  EXPECT_EQ(outcome(), std::nullopt);

  const auto log = service->ws_log();
  EXPECT_FALSE(events_named(log, "pong").empty()) << "the service's {} was answered with {}";
  EXPECT_FALSE(events_named(log, "renewed").empty());
}

TEST_F(PushService, UnsubscribedByTheServiceThenSubscribedAgain) {
  want({{"source:crown", "g1"}});
  start();
  ASSERT_FALSE(page_->wait_for("subscribed").is_null());
  service->control("POST", "/push/action",
                   {{"action", "unsubscribe"}, {"channel", "source:crown"}});
  const json error = page_->wait_for("subscription_error");
  ASSERT_FALSE(error.is_null());
  EXPECT_EQ(
      error["data"],
      json({{"channel", "source:crown"}, {"generation", "g1"}, {"type", "subscription_error"}}));
  for (int i = 0; i < 100 && events_named(service->ws_log(), "subscribe").size() < 2; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  const auto subscribes = events_named(service->ws_log(), "subscribe");
  ASSERT_EQ(subscribes.size(), 2u);
  EXPECT_EQ(subscribes[1]["recover"], true) << "from the position of the first reply";
}

// Each fault of the service and the end reason it gives, with what the attempt logs.
TEST_F(PushService, ServiceFaultsEndTheAttempt) {
  struct Case {
    const char* name;
    json settings;  // push settings before connecting
    json action;    // a push action once connected
    std::string reason;
    std::string event;
    json details;
  };
  const std::vector<Case> cases = {
      {"close with a code",
       json::object(),
       {{"action", "close"}, {"code", 4000}},
       "行情推送已关闭，正在重新授权。",
       "socket_close",
       {{"code", 4000}}},
      {"close without a code",
       json::object(),
       {{"action", "close"}},
       "行情推送已关闭，正在重新授权。",
       "socket_close",
       {{"code", nullptr}}},
      {"disconnect push",
       json::object(),
       {{"action", "disconnect"}, {"code", 3001}},
       "服务器已撤销或重置连接，重新验证后恢复。",
       "server_disconnect",
       {{"code", 3001}}},
      {"reserved opcode",
       json::object(),
       {{"action", "malformed"}},
       "行情推送已断开，正在恢复。",
       "socket_read_error",
       "protocol"},
      {"oversize message",
       json::object(),
       {{"action", "oversize"}},
       "行情推送已断开，正在恢复。",
       "socket_read_error",
       "other"},
      {"terminated",
       json::object(),
       {{"action", "terminate"}},
       "行情推送已断开，正在恢复。",
       "socket_read_error",
       nullptr},
      {"line not json",
       json::object(),
       {{"action", "bad_json"}},
       "推送消息格式无效。",
       "",
       nullptr},
      {"connect refused",
       {{"connect", "error"}},
       nullptr,
       "推送授权被拒绝，请检查账户权限。",
       "",
       nullptr},
      {"subscribe refused",
       {{"subscribe_error", "source:"}},
       nullptr,
       "赛事或来源订阅被拒绝，正在重新授权。",
       "",
       nullptr},
      {"upgrade refused", {{"upgrade", "refuse"}}, nullptr, "加密推送握手失败。", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (!c.settings.empty()) service->control("PUT", "/push", c.settings);
    want({{"source:crown", "g1"}});
    start();
    if (!c.action.is_null()) {
      ASSERT_FALSE(page_->wait_for("subscribed").is_null());
      std::this_thread::sleep_for(300ms);  // a quiet line before the fault
      service->control("POST", "/push/action", c.action);
    }
    EXPECT_EQ(outcome(), c.reason);
    if (c.event.empty()) continue;
    const auto entries = logged(c.event);
    ASSERT_EQ(entries.size(), 1u);
    if (c.event == "socket_read_error") {
      if (c.details.is_string()) {
        EXPECT_EQ(entries[0]["kind"], c.details);
      }
      EXPECT_GE(entries[0]["idle_ms"], 250) << "counted from the last frame";
    } else {
      EXPECT_EQ(entries[0], c.details);
    }
  }
}

TEST_F(PushService, SilenceEndsWithTheHeartbeat) {
  service->control("PUT", "/push", {{"silence", true}});
  deps_.timings.heartbeat = 1s;
  const auto started = std::chrono::steady_clock::now();
  start();
  EXPECT_EQ(outcome(), "推送心跳超时，暂停提醒。");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_TRUE(page_->payloads().empty()) << "no connect reply ever came";
}

TEST_F(PushService, BinaryMessagesKeepTheHeartbeatAlive) {
  deps_.timings.heartbeat = 700ms;
  start();
  wait_connected();
  for (int i = 0; i < 5; ++i) {
    service->control("POST", "/push/action", {{"action", "binary"}});
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(attempt_.wait_for(0s), std::future_status::timeout) << "still connected";
  stop_->store(true);
  EXPECT_EQ(outcome(), std::nullopt);
}

// WebSocket control frames count as frames for the heartbeat, as messages do.
TEST_F(PushService, PingAndPongFramesKeepTheHeartbeatAlive) {
  for (const char* frame : {"ping_frame", "pong_frame"}) {
    SCOPED_TRACE(frame);
    TearDown();
    SetUp();
    deps_.timings.heartbeat = 1500ms;
    start();
    wait_connected();
    for (int i = 0; i < 8; ++i) {
      service->control("POST", "/push/action", {{"action", frame}});
      std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(attempt_.wait_for(0s), std::future_status::timeout) << "still connected";
    stop_->store(true);
    EXPECT_EQ(outcome(), std::nullopt);
  }
}

// Renewal needs the client id of the connect reply: on a line where none ever came, none starts.
TEST_F(PushService, NoRenewalBeforeTheConnectReply) {
  service->control("PUT", "/push", {{"silence", true}});
  int renewals = 0;
  deps_.renew = [&](const RenewHandover&, std::string_view, const json&) -> Result<json> {
    ++renewals;
    return json::object();
  };
  deps_.timings.renewal_interval = 50ms;
  deps_.timings.heartbeat = 1s;
  start();
  EXPECT_EQ(outcome(), "推送心跳超时，暂停提醒。");
  EXPECT_EQ(renewals, 0);
}

// A TLS handshake or an upgrade that is never answered ends at the handshake limit.
TEST_F(PushService, AStalledHandshakeEndsAtItsLimit) {
  testing::TcpServer mute([](testing::Stream& stream) {  // plain TCP: never answers the hello
    char buffer[4096];
    while (stream.read(buffer, sizeof buffer) > 0) {
    }
  });
  for (const bool tls_stalls : {true, false}) {
    SCOPED_TRACE(tls_stalls ? "TLS" : "upgrade");
    TearDown();
    SetUp();
    if (tls_stalls) {
      deps_.push_url = "wss://127.0.0.1:" + std::to_string(mute.port()) + "/connection/websocket";
    } else {
      service->control("PUT", "/push", {{"upgrade", "stall"}});
    }
    deps_.timings.handshake = 400ms;
    const auto started = std::chrono::steady_clock::now();
    start();
    EXPECT_EQ(outcome(), "加密推送握手失败。");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
  }
}

// A certificate from a CA nobody trusts is refused before any request goes out.
TEST_F(PushService, AnUntrustedCertificateIsRefusedBeforeAnyRequest) {
  const std::string dir = testing::make_temp_dir();
  const auto untrusted = testing::make_test_certificates(dir);
  std::atomic<int> requests{0};
  testing::TcpServer server(
      [&](testing::Stream& stream) {
        if (testing::read_request(stream)) ++requests;
      },
      untrusted.server);
  deps_.push_url = "wss://127.0.0.1:" + std::to_string(server.port()) + "/connection/websocket";
  start();
  EXPECT_EQ(outcome(), "加密推送握手失败。");
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(PushService, RefusedRenewalEndsTheAttempt) {
  service->control("POST", "/http-faults",
                   {{"path", "/v1/realtime/renew"}, {"method", "POST"}, {"status", 401}});
  deps_.timings.renewal_interval = 200ms;
  start();
  EXPECT_EQ(outcome(), "推送授权续期失败，暂停提醒。");
  EXPECT_TRUE(page_->wait_for("clock", 0ms).is_null());
}

// A server of the test's own with a trusted certificate that names IP 127.0.0.1 only: reached as
// 127.0.0.1 the TLS handshake passes and the upgrade request can be checked; reached as localhost
// the client refuses the certificate before any request is sent.
TEST_F(PushService, UpgradeRequestAndTheHostCheckedAgainstTheCertificate) {
  std::mutex lock;
  std::vector<testing::ReceivedRequest> upgrades;
  testing::TcpServer server(
      [&](testing::Stream& stream) {
        auto request = testing::read_request(stream);
        if (!request) return;
        std::lock_guard guard(lock);
        upgrades.push_back(std::move(*request));
        stream.write(testing::http_reply(403, ""));
      },
      service->other_certificate());
  const std::string port = std::to_string(server.port());

  deps_.push_url = "wss://127.0.0.1:" + port + "/connection/websocket";
  start();
  EXPECT_EQ(outcome(), "加密推送握手失败。") << "the upgrade was refused";
  {
    std::lock_guard guard(lock);
    ASSERT_EQ(upgrades.size(), 1u);
    const auto& upgrade = upgrades[0];
    EXPECT_EQ(upgrade.method, "GET");
    EXPECT_EQ(upgrade.target, "/connection/websocket");
    EXPECT_EQ(upgrade.headers.at("host"), "127.0.0.1:" + port);
    EXPECT_EQ(upgrade.headers.at("x-quorvel-capabilities"), "hdgm-jpznq-t5");
    EXPECT_EQ(upgrade.headers.at("upgrade"), "websocket");
    EXPECT_EQ(upgrade.headers.at("sec-websocket-version"), "13");
    EXPECT_EQ(upgrade.headers.at("sec-websocket-key").size(), 24u);
    EXPECT_FALSE(upgrade.headers.contains("user-agent"));
  }

  deps_.push_url = "wss://localhost:" + port + "/connection/websocket";
  deps_.base_url = "http://localhost:47846";
  start();
  EXPECT_EQ(outcome(), "加密推送握手失败。");
  std::lock_guard guard(lock);
  EXPECT_EQ(upgrades.size(), 1u) << "nothing was sent to a server with another name";
}

// The Sec-WebSocket-Accept value for a client's key.
std::string websocket_accept(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return reinterpret_cast<const char*>(encoded);
}

// A service that accepts the upgrade, then reads without ever answering: not the connect, not
// the close. A stop still ends the attempt after one read slice and one more for the close.
TEST_F(PushService, AStopDoesNotWaitLongForAnUnansweredClose) {
  testing::TcpServer server(
      [&](testing::Stream& stream) {
        auto request = testing::read_request(stream);
        if (!request) return;
        stream.write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
            websocket_accept(request->headers.at("sec-websocket-key")) + "\r\n\r\n");
        char buffer[4096];
        while (stream.read(buffer, sizeof buffer) > 0) {
        }
      },
      service->other_certificate());
  deps_.push_url = "wss://127.0.0.1:" + std::to_string(server.port()) + "/connection/websocket";
  deps_.timings.write = 10s;  // the close must not be held to the write limit
  start();
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(attempt_.wait_for(0s), std::future_status::timeout) << "upgraded and waiting";

  const auto stopped_at = std::chrono::steady_clock::now();
  stop_->store(true);
  EXPECT_EQ(outcome(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 3s);
}

TEST_F(PushService, ThroughATinyproxyTunnel) {
  testing::Tinyproxy tinyproxy("quorvel", "s3cret");
  const auto settings = build_proxy_settings(
      {.https_proxy = "http://quorvel:s3cret@127.0.0.1:" + std::to_string(tinyproxy.port())});
  int lookups = 0;
  deps_.proxy = [&](std::string_view target, bool local) {
    ++lookups;
    return choose_proxy(settings, target, local);
  };
  want({{"source:crown", "g1"}});
  start();
  ASSERT_FALSE(page_->wait_for("subscribed").is_null());
  stop_->store(true);
  EXPECT_EQ(outcome(), std::nullopt);
  EXPECT_EQ(lookups, 1);
}

// The market worker with the real push attempt: a connection the service closes is reported to
// the page, and the next attempt resumes the channel from the last publication's offset.
TEST_F(PushService, TheWorkerReconnectsAndResumes) {
  WorkerQueue queue = make_worker_queue(kWorkerQueueCapacity);
  ASSERT_TRUE(queue.sender.try_send(Channels{{{"source:crown", "g1"}}}));
  WorkerSetup setup{std::make_shared<AppHandle>(app_), auth_, context_, scope_id_, stop_,
                    std::move(queue.receiver)};
  std::thread worker(run_market_worker, std::move(setup),
                     WorkerDeps{push_attempt(deps_), system_worker_clock(), deps_.diagnostics});

  ASSERT_TRUE(page_->wait_count("subscribed", 1));
  service->control("POST", "/push/action",
                   {{"action", "publish"}, {"channel", "source:crown"}, {"data", {{"n", 2}}}});
  const json publication = page_->wait_for("publication");
  ASSERT_FALSE(publication.is_null());
  service->control("POST", "/push/action", {{"action", "close"}, {"code", 4001}});

  const json disconnected = page_->wait_for("disconnected");
  ASSERT_FALSE(disconnected.is_null());
  EXPECT_EQ(disconnected["data"]["reason"], "行情推送已关闭，正在重新授权。");
  EXPECT_EQ(disconnected["data"]["overloaded"], false);
  ASSERT_TRUE(page_->wait_count("subscribed", 2)) << "connected again after the back-off";
  EXPECT_TRUE(page_->wait_count("connecting", 2));

  stop_->store(true);
  worker.join();

  const auto subscribes = events_named(service->ws_log(), "subscribe");
  ASSERT_EQ(subscribes.size(), 2u);
  EXPECT_EQ(subscribes[1]["recover"], true);
  EXPECT_EQ(subscribes[1]["offset"], publication["data"]["publication"]["offset"]);
  std::int64_t last = 0;
  for (const json& payload : page_->payloads()) {
    EXPECT_GT(payload["sequence"].get<std::int64_t>(), last) << "numbered across attempts";
    last = payload["sequence"];
  }
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  try {
    quorvel::testing::LocalPushService local(
        {"--http-port", "0", "--push-port", "0", "--control-port", "0"});
    quorvel::service = &local;
    return RUN_ALL_TESTS();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

// The push socket: direct, through a scripted proxy that shows each failure text, and through a
// real tinyproxy with Basic authentication.
#include "network/push_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "network/test_server.h"
#include "network/text.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::Stream;
using testing::TcpServer;

// Short limits so the slow cases stay short; the production values are the defaults.
const PushSocketLimits kQuick{.max_addresses = 4,
                              .connect_timeout = 500ms,
                              .head_timeout = 600ms,
                              .head_limit = 8192,
                              .receive_timeout = 400ms,
                              .send_timeout = 1000ms};

// The returned lookup always picks an HTTP proxy at host:port. It captures by value so it outlives
// this call. It also checks that the socket code asks with local set to false.
ProxyLookup proxy_at(int port, std::optional<std::string> authorization = std::nullopt,
                     std::string host = "127.0.0.1") {
  return [=](std::string_view, bool local) -> ProxyDecision {
    EXPECT_FALSE(local);
    return ProxyChoice{
        .scheme = "http", .host = host, .port = port, .authorization = authorization};
  };
}

// The empty alternative tells connect_push_socket to dial the service directly.
ProxyDecision no_proxy(std::string_view, bool) {
  return std::monostate{};
}

// The outcome holds either a failure text or a UniqueFd. A socket maps to a placeholder, so
// comparing it against an expected failure text fails and shows that a socket came back.
std::string failure_of(const PushSocketOutcome& outcome) {
  const auto* text = std::get_if<std::string>(&outcome);
  return text ? *text : "(a socket)";
}

// One recv of at most 256 bytes. It returns empty on close or error, so the short replies checked
// here must arrive in a single read.
std::string read_some(int fd) {
  char buffer[256];
  const auto got = ::recv(fd, buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// Reads the CONNECT head, keeps it, then plays its reply steps and holds the connection open.
class ScriptedProxy {
 public:
  // The proxy sleeps for delay, then writes bytes.
  struct Step {
    std::chrono::milliseconds delay;
    std::string bytes;
  };
  // server_ is declared last, so steps_ and close_after_ are set before its accept thread can
  // reach serve. With close_after true, the handler returns after the last step and TcpServer
  // closes the connection.
  explicit ScriptedProxy(std::vector<Step> steps, bool close_after = false, bool ipv6 = false)
      : steps_(std::move(steps)),
        close_after_(close_after),
        server_([this](Stream& stream) { serve(stream); }, std::nullopt, 0, ipv6) {}

  int port() const { return server_.port(); }
  // The lock pairs with the one in serve, which writes request_ on the connection thread.
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  // Reading one byte at a time stops exactly at the blank line, so nothing the client sends after
  // the CONNECT head is consumed. If the peer closes first, the partial head is kept.
  void serve(Stream& stream) {
    std::string head;
    char byte;
    while (!head.ends_with("\r\n\r\n") && stream.read(&byte, 1) == 1) head.push_back(byte);
    {
      std::lock_guard lock(mutex_);
      request_ = head;
    }
    for (const auto& step : steps_) {
      std::this_thread::sleep_for(step.delay);
      if (!stream.write(step.bytes)) return;
    }
    // Unless closing, the proxy drains until the peer hangs up. This keeps the connection open,
    // which the silence case needs to reach the receive time-out.
    if (close_after_) return;
    char ignored[64];
    while (stream.read(ignored, sizeof ignored) > 0) {
    }
  }

  std::vector<Step> steps_;
  bool close_after_;
  mutable std::mutex mutex_;
  std::string request_;
  TcpServer server_;
};

// Echoes whatever arrives.
TcpServer echo_server(bool ipv6 = false) {
  return TcpServer(
      [](Stream& stream) {
        char buffer[256];
        long got;
        while ((got = stream.read(buffer, sizeof buffer)) > 0) {
          stream.write(std::string_view(buffer, static_cast<size_t>(got)));
        }
      },
      std::nullopt, 0, ipv6);
}

// No limits are passed here, so the defaults apply: a 3 s receive and a 1 s send time-out, checked
// below.
TEST(PushSocket, DirectSocketIsBlockingWithTheTimeOutsSet) {
  auto echo = echo_server();
  const std::string url =
      "wss://127.0.0.1:" + std::to_string(echo.port()) + "/connection/websocket";
  auto outcome = connect_push_socket(url, no_proxy);
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(outcome)) << failure_of(outcome);
  const int fd = std::get<UniqueFd>(outcome).get();

  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  timeval receive{}, send{};
  // The same length serves both getsockopt calls because both are timevals.
  socklen_t length = sizeof receive;
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, &length);
  getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, &length);
  EXPECT_EQ(receive.tv_sec, 3);
  EXPECT_EQ(send.tv_sec, 1);

  // No CONNECT was sent: the first bytes the service sees are the caller's.
  ASSERT_TRUE(testing::write_all(fd, "hello"));
  EXPECT_EQ(read_some(fd), "hello");
}

TEST(PushSocket, BracketedIpv6HostIsResolvedWithoutBrackets) {
  auto echo = echo_server(/*ipv6=*/true);
  auto outcome =
      connect_push_socket("wss://[::1]:" + std::to_string(echo.port()) + "/x", no_proxy, kQuick);
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(outcome)) << failure_of(outcome);
}

TEST(PushSocket, BracketedIpv6ProxyHostIsResolvedWithoutBrackets) {
  ScriptedProxy proxy({{0ms, "HTTP/1.1 200 OK\r\n\r\n"}}, false, /*ipv6=*/true);
  auto outcome = connect_push_socket("wss://push.quorvel.example/x",
                                     proxy_at(proxy.port(), std::nullopt, "[::1]"), kQuick);
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(outcome)) << failure_of(outcome);
}

// closed_port comes from a server destroyed at the end of the block, so nothing listens there any
// more.
TEST(PushSocket, FailuresBeforeAnyTunnel) {
  int closed_port;
  {
    auto gone = echo_server();
    closed_port = gone.port();
  }
  const auto fails_with = [](std::string_view url, const ProxyLookup& lookup) {
    return failure_of(connect_push_socket(url, lookup, kQuick));
  };
  // An empty host and a string with no scheme both fail as an invalid host.
  EXPECT_EQ(fails_with("wss://:443/connection", no_proxy), "推送域名无效。");
  EXPECT_EQ(fails_with("not a url", no_proxy), "推送域名无效。");
  // An unrecognised scheme fails on the port rather than the host.
  EXPECT_EQ(fails_with("quorvel://127.0.0.1/x", no_proxy), "推送端口无效。");
  EXPECT_EQ(fails_with("wss://127.0.0.1:" + std::to_string(closed_port) + "/x", no_proxy),
            "无法连接行情推送或系统代理。");
  // An unreachable proxy gives the same text as an unreachable service.
  EXPECT_EQ(fails_with("wss://127.0.0.1:9/x", proxy_at(closed_port)),
            "无法连接行情推送或系统代理。");
  // A lookup that returns a text instead of a choice has that text passed through unchanged as the
  // failure.
  const std::string unsupported(errors::proxy_kind_unsupported.message);
  EXPECT_EQ(fails_with("wss://127.0.0.1:9/x",
                       [&](std::string_view, bool) -> ProxyDecision { return unsupported; }),
            unsupported);
  EXPECT_EQ(fails_with("wss://127.0.0.1:9/x",
                       [](std::string_view, bool) -> ProxyDecision {
                         // "[]" is a bracketed host with nothing inside.
                         return ProxyChoice{.scheme = "http", .host = "[]", .port = 80};
                       }),
            "系统代理地址无效。");
}

// SilentListener's full queue leaves the connect unanswered. The whole attempt must last at least
// one connect time-out, 500 ms here.
TEST(PushSocket, AnAddressThatNeverAnswersCostsOneConnectTimeOut) {
  testing::SilentListener silent;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of(connect_push_socket(
                "wss://127.0.0.1:" + std::to_string(silent.port()) + "/x", no_proxy, kQuick)),
            "无法连接行情推送或系统代理。");
  EXPECT_GE(std::chrono::steady_clock::now() - started, kQuick.connect_timeout);
}

// A wss URL without a port tunnels to 443. An IPv6 target stays bracketed in both the request line
// and Host. An authorization value is sent verbatim as Proxy-Authorization.
TEST(PushSocket, ConnectRequestBytes) {
  const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
  {
    ScriptedProxy proxy({{0ms, ok}});
    auto outcome = connect_push_socket("wss://push.quorvel.example/connection/websocket",
                                       proxy_at(proxy.port()), kQuick);
    ASSERT_TRUE(std::holds_alternative<UniqueFd>(outcome)) << failure_of(outcome);
    EXPECT_EQ(
        proxy.request(),
        "CONNECT push.quorvel.example:443 HTTP/1.1\r\nHost: push.quorvel.example:443\r\n\r\n");
  }
  {
    ScriptedProxy proxy({{0ms, ok}});
    auto outcome = connect_push_socket("wss://[::1]:8443/connection/websocket",
                                       proxy_at(proxy.port(), "Basic dTpw"), kQuick);
    ASSERT_TRUE(std::holds_alternative<UniqueFd>(outcome)) << failure_of(outcome);
    EXPECT_EQ(proxy.request(),
              "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n"
              "Proxy-Authorization: Basic dTpw\r\n\r\n");
  }
  {
    ScriptedProxy proxy({{0ms, ok}});
    // A control byte or a non-ASCII byte in the authorization value is refused with the credential
    // failure text.
    EXPECT_EQ(failure_of(connect_push_socket("wss://a.example/x",
                                             proxy_at(proxy.port(), "Basic \x01"), kQuick)),
              "系统代理凭证格式无效。");
    EXPECT_EQ(failure_of(connect_push_socket("wss://a.example/x",
                                             proxy_at(proxy.port(), "Basic \xc3\xa9"), kQuick)),
              "系统代理凭证格式无效。");
  }
}

TEST(PushSocket, TunnelReplies) {
  const std::string too_large = "系统代理响应过大或超时。";
  const std::string interrupted = "系统代理响应超时或中断。";
  const std::string refused = "系统代理拒绝了加密推送连接。";
  const std::string ok = "";
  // The prefix is 20 bytes, so the padding is 8192 − 20 − 4 = 8168 'a's. Adding the closing 4
  // bytes makes the head exactly head_limit.
  std::string exact_limit = "HTTP/1.1 200 OK\r\nX: ";
  exact_limit += std::string(8192 - exact_limit.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(exact_limit.size(), 8192u);
  struct Case {
    const char* name;
    std::vector<ScriptedProxy::Step> steps;
    bool close_after;
    std::string expected;  // empty: a socket
  };
  // With kQuick, the slow-success case totals 300 ms, under the 600 ms head deadline. The
  // slow-failure case totals 800 ms with 200 ms gaps, each under the 400 ms receive time-out, so
  // it is the head deadline that fires. Silence hits the 400 ms receive time-out first, and an
  // early close both give the interrupted text. 8192 bytes with no blank line reach the limit.
  const Case cases[] = {
      {"1.1 200 with headers and any reason",
       {{0ms, "HTTP/1.1 200 Whatever you like\r\nVia: tinyproxy\r\n\r\n"}},
       false,
       ok},
      {"1.0 200", {{0ms, "HTTP/1.0 200\r\n\r\n"}}, false, ok},
      {"slow pieces within the deadline",
       {{0ms, "HTTP/1.1 2"}, {150ms, "00 OK\r\n"}, {150ms, "\r\n"}},
       false,
       ok},
      {"head of exactly 8,192 bytes", {{0ms, exact_limit}}, false, ok},
      {"407", {{0ms, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}}, false, refused},
      {"403", {{0ms, "HTTP/1.1 403 Forbidden\r\n\r\n"}}, false, refused},
      {"HTTP/2 200", {{0ms, "HTTP/2 200\r\n\r\n"}}, false, refused},
      {"2000", {{0ms, "HTTP/1.1 2000 OK\r\n\r\n"}}, false, refused},
      {"not UTF-8", {{0ms, "HTTP/1.1 200 \xff\r\n\r\n"}}, false, "系统代理响应无效。"},
      {"8,192 bytes without an end", {{0ms, std::string(8192, 'x')}}, false, too_large},
      {"slow head past the deadline",
       {{0ms, "HTTP/1.1 "}, {200ms, "200 "}, {200ms, "OK"}, {200ms, "\r\n"}, {200ms, "\r\n"}},
       false,
       too_large},
      {"silence until the receive time-out", {}, false, interrupted},
      {"early close", {{0ms, "HTTP/1.1 200 OK\r\n"}}, true, interrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProxy proxy(c.steps, c.close_after);
    auto outcome =
        connect_push_socket("wss://push.quorvel.example/x", proxy_at(proxy.port()), kQuick);
    // An empty expected text means a socket must come back.
    if (c.expected.empty()) {
      EXPECT_TRUE(std::holds_alternative<UniqueFd>(outcome)) << failure_of(outcome);
    } else {
      EXPECT_EQ(failure_of(outcome), c.expected);
    }
  }
}

// Bytes the proxy sends right after the blank line must still be readable on the returned socket,
// so the head reader must not read past it.
TEST(PushSocket, BytesAfterTheHeadAreLeftForTheCaller) {
  ScriptedProxy proxy({{0ms, "HTTP/1.1 200 Connection established\r\n\r\n\x16\x03\x01TLS"}});
  auto outcome =
      connect_push_socket("wss://push.quorvel.example/x", proxy_at(proxy.port()), kQuick);
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(outcome)) << failure_of(outcome);
  EXPECT_EQ(read_some(std::get<UniqueFd>(outcome).get()), "\x16\x03\x01TLS");
}

// A real proxy is used with the default limits. The credentials travel inside the https_proxy URL
// and go through build_proxy_settings and choose_proxy.
TEST(PushSocket, TunnelsThroughTinyproxy) {
  testing::Tinyproxy tinyproxy("quorvel", "s3cret");
  auto echo = echo_server();
  const std::string url =
      "wss://127.0.0.1:" + std::to_string(echo.port()) + "/connection/websocket";
  const auto through = [&](const std::string& credentials) {
    const auto settings =
        build_proxy_settings({.https_proxy = "http://" + credentials +
                                             "@127.0.0.1:" + std::to_string(tinyproxy.port())});
    return connect_push_socket(url, [&](std::string_view target, bool local) {
      return choose_proxy(settings, target, local);
    });
  };

  auto outcome = through("quorvel:s3cret");
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(outcome)) << failure_of(outcome);
  const int fd = std::get<UniqueFd>(outcome).get();
  ASSERT_TRUE(testing::write_all(fd, "through the tunnel"));
  EXPECT_EQ(read_some(fd), "through the tunnel");

  // A wrong password is rejected by tinyproxy and reported as the refusal text.
  EXPECT_EQ(failure_of(through("quorvel:wrong")), "系统代理拒绝了加密推送连接。");
}

}  // namespace
}  // namespace quorvel

// Account requests against a loopback HTTP server: what is sent, and how each reply is mapped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <thread>
#include <vector>

#include "network/account_reply.h"
#include "network/test_server.h"

namespace quorvel {
namespace {

using testing::http_reply;
using testing::HttpServer;
using testing::ReceivedRequest;

// The production client settings with a shorter total time-out, so the slow cases stay short.
HttpClientOptions quick_options() {
  HttpClientOptions options;
  options.total_timeout = std::chrono::milliseconds(700);
  return options;
}

Result<nlohmann::json> send(HttpClient& client, const HttpServer& server, std::string_view path,
                            std::optional<nlohmann::json> body = std::nullopt,
                            std::optional<std::string> token = std::nullopt) {
  return account_reply(
      path, client.perform(account_http_request(server.url() + std::string(path), std::move(body),
                                                std::move(token))));
}

void expect_error(const Result<nlohmann::json>& result, const errors::Row& row) {
  ASSERT_FALSE(result.ok()) << result.value().dump();
  EXPECT_EQ(result.error(), row.make());
}

struct StatusCase {
  const char* path;
  int status;
  errors::Row error;
};

// A revocation refused for good is a token the service no longer accepts; rate limits and
// transient failures are not.
const StatusCase kLogoutRefusals[] = {
    {"/v1/auth/logout", 400, errors::session_expired},
    {"/v1/auth/logout", 404, errors::session_expired},
    {"/v1/auth/logout", 401, errors::session_expired},
    {"/v1/auth/logout", 403, errors::account_forbidden},
    {"/v1/auth/logout", 408, errors::account_unreachable},
    {"/v1/auth/logout", 429, errors::account_rate_limited},
    {"/v1/auth/logout", 503, errors::account_unreachable},
};

TEST(AccountRequest, StatusMap) {
  struct Case {
    const char* path;
    int status;
    std::optional<errors::Row> error;
  };
  std::vector<Case> cases = {
      {"/v1/auth/me", 200, std::nullopt},
      {"/v1/auth/login", 401, errors::login_rejected},
      {"/v1/auth/refresh", 401, errors::session_expired},
      {"/v1/auth/me", 401, errors::session_expired},
      {"/v1/protected-check", 403, errors::account_forbidden},
      {"/v1/auth/login", 429, errors::account_rate_limited},
      {"/v1/auth/me", 429, errors::account_rate_limited},
      {"/v1/auth/me", 204, errors::account_unreachable},
      {"/v1/auth/me", 302, errors::account_unreachable},
      {"/v1/auth/me", 400, errors::account_unreachable},
      {"/v1/auth/me", 404, errors::account_unreachable},
      {"/v1/auth/me", 500, errors::account_unreachable},
  };
  for (const auto& r : kLogoutRefusals) cases.push_back({r.path, r.status, r.error});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
    HttpServer server([&](const ReceivedRequest&) {
      return http_reply(c.status, c.status == 204 ? "" : R"({"user":"a"})",
                        {{"Location", "/v1/elsewhere"}});
    });
    HttpClient client(quick_options());
    const auto result = send(client, server, c.path);
    if (c.error) {
      expect_error(result, *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value(), nlohmann::json({{"user", "a"}}));
    }
    EXPECT_EQ(server.received().size(), 1u) << "one request, redirects not followed";
  }
}

TEST(AccountRequest, HeadersOfGetAndPost) {
  HttpServer server([](const ReceivedRequest&) { return http_reply(200, "{}"); });
  HttpClient client(quick_options());
  ASSERT_TRUE(send(client, server, "/v1/auth/me").ok());
  ASSERT_TRUE(
      send(client, server, "/v1/auth/login", nlohmann::json{{"b", 2}, {"a", "密"}}, "tok-1").ok());

  const auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  const auto& get = received[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.target, "/v1/auth/me");
  EXPECT_EQ(get.body, "");
  EXPECT_FALSE(get.headers.contains("content-type"));
  EXPECT_FALSE(get.headers.contains("authorization"));
  const auto& post = received[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, R"({"a":"密","b":2})");
  EXPECT_EQ(post.headers.at("content-type"), "application/json");
  EXPECT_EQ(post.headers.at("authorization"), "Bearer tok-1");
  for (const auto& request : received) {
    EXPECT_EQ(request.headers.at("x-quorvel-capabilities"), "hdgm-jpznq-t5");
    EXPECT_EQ(request.headers.at("accept-encoding"), "gzip");
  }
  EXPECT_EQ(server.connections(), 1) << "the second request reuses the connection";
}

TEST(AccountRequest, BodyLimitAndParsing) {
  // A JSON string padded to an exact length.
  const auto json_of_size = [](size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; };
  struct Case {
    const char* name;
    std::string body;
    bool gzip;
    std::optional<errors::Row> error;
  };
  const Case cases[] = {
      {"65,536 bytes", json_of_size(65536), false, std::nullopt},
      {"65,537 bytes", json_of_size(65537), false, errors::account_unreachable},
      {"65,536 bytes gzip", json_of_size(65536), true, std::nullopt},
      {"65,537 bytes gzip (the limit counts decoded bytes)", json_of_size(65537), true,
       errors::account_unreachable},
      {"much larger", json_of_size(5'000'000), false, errors::account_unreachable},
      {"empty", "", false, errors::account_reply_invalid},
      {"not JSON", "<html>", false, errors::account_reply_invalid},
      {"two values", "{} {}", false, errors::account_reply_invalid},
      {"an array is a value", "[1,2]", false, std::nullopt},
      {"null is a value", "null", true, std::nullopt},
  };
  HttpClient client(quick_options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server([&](const ReceivedRequest&) {
      if (!c.gzip) return http_reply(200, c.body);
      return http_reply(200, testing::gzip(c.body), {{"Content-Encoding", "gzip"}});
    });
    const auto result = send(client, server, "/v1/auth/me");
    if (c.error) {
      expect_error(result, *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value(), nlohmann::json::parse(c.body));
    }
  }
}

TEST(AccountRequest, TransportFailures) {
  HttpClient client(quick_options());
  {
    SCOPED_TRACE("nobody listening");
    int closed_port;
    {
      HttpServer gone([](const ReceivedRequest&) { return std::string(); });
      closed_port = gone.port();
    }
    auto request = account_http_request(
        "http://127.0.0.1:" + std::to_string(closed_port) + "/v1/auth/me", std::nullopt, {});
    const auto outcome = client.perform(request);
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->connect);
    expect_error(account_reply("/v1/auth/me", outcome), errors::account_unreachable);
  }
  {
    SCOPED_TRACE("no head within the total time-out");
    HttpServer slow([](const ReceivedRequest&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      return http_reply(200, "{}");
    });
    const auto outcome =
        client.perform(account_http_request(slow.url() + "/v1/auth/me", std::nullopt, {}));
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->timeout);
    EXPECT_FALSE(outcome.reply);
    expect_error(account_reply("/v1/auth/me", outcome), errors::account_unreachable);
  }
  {
    SCOPED_TRACE("body stalls after the head");
    HttpServer stalling([](const ReceivedRequest&) {
      auto reply = http_reply(200, R"({"a":1})");
      reply.resize(reply.size() - 3);
      return reply;  // the connection stays open with the body short
    });
    const auto outcome =
        client.perform(account_http_request(stalling.url() + "/v1/auth/me", std::nullopt, {}));
    ASSERT_TRUE(outcome.reply);
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->timeout);
    expect_error(account_reply("/v1/auth/me", outcome), errors::account_unreachable);
  }
}

TEST(AccountRequest, OtherStatusesAnswerAtTheirHeadWithoutWaitingForTheBody) {
  HttpClientOptions options = quick_options();
  options.total_timeout = std::chrono::seconds(5);
  HttpClient client(options);
  std::vector<StatusCase> cases = {
      {"/v1/auth/login", 401, errors::login_rejected},
      {"/v1/auth/me", 403, errors::account_forbidden},
      {"/v1/auth/me", 500, errors::account_unreachable},
  };
  cases.insert(cases.end(), std::begin(kLogoutRefusals), std::end(kLogoutRefusals));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
    HttpServer stalling([&](const ReceivedRequest&) {
      auto reply = http_reply(c.status, std::string(1000, 'x'));
      reply.resize(reply.size() - 990);
      return reply;  // the head and a little of the body; the rest never comes
    });
    const auto started = std::chrono::steady_clock::now();
    expect_error(send(client, stalling, c.path), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

TEST(AccountRequest, ConnectTimeOutAndHeaderInjection) {
  HttpClientOptions options = quick_options();
  options.connect_timeout = std::chrono::milliseconds(300);
  options.total_timeout = std::chrono::seconds(5);
  HttpClient client(options);
  {
    SCOPED_TRACE("a connection that is never established");
    testing::SilentListener silent;
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = client.perform(account_http_request(
        "http://127.0.0.1:" + std::to_string(silent.port()) + "/v1/auth/me", std::nullopt, {}));
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->timeout);
    EXPECT_TRUE(outcome.failure->connect);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4))
        << "the connect time-out, not the total one, ended it";
    expect_error(account_reply("/v1/auth/me", outcome), errors::account_unreachable);
  }
  {
    // A token that would add header lines, or holds any other control byte, is never sent.
    HttpServer server([](const ReceivedRequest&) { return http_reply(200, "{}"); });
    for (const std::string& token :
         {std::string("t\r\nX-Admin: yes"), std::string("t\rX-Admin: yes"), std::string("t\nX: y"),
          std::string("t\0x", 3), std::string("t\x01"), std::string("t\x1f"),
          std::string("t\x7f")}) {
      SCOPED_TRACE(::testing::PrintToString(token));
      expect_error(send(client, server, "/v1/auth/me", std::nullopt, token),
                   errors::account_unreachable);
    }
    EXPECT_TRUE(server.received().empty());
    // Tokens are the service's opaque texts: spaces, tabs and bytes outside ASCII go as they are.
    for (const std::string& token :
         {std::string("t \tu"), std::string("令牌"), std::string("t\x80\xff")}) {
      SCOPED_TRACE(::testing::PrintToString(token));
      EXPECT_TRUE(send(client, server, "/v1/auth/me", std::nullopt, token).ok());
      ASSERT_FALSE(server.received().empty());
      EXPECT_EQ(server.received().back().headers.at("authorization"), "Bearer " + token);
    }
  }
}

TEST(HttpClient, IgnoresProxyEnvironmentAndHonoursCancel) {
  // libcurl would read these itself; the client must not.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  HttpServer server([](const ReceivedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return http_reply(200, "{}");
  });
  HttpClient client(quick_options());
  EXPECT_TRUE(
      client.perform(account_http_request(server.url() + "/", std::nullopt, {})).complete());
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");

  auto request = account_http_request(server.url() + "/", std::nullopt, {});
  request.cancelled = [] { return true; };
  const auto outcome = client.perform(std::move(request));
  ASSERT_TRUE(outcome.failure);
  EXPECT_TRUE(outcome.failure->cancelled);
}

TEST(HttpClient, ConcurrentCallersEachGetTheirOwnReply) {
  HttpServer server([](const ReceivedRequest& request) {
    return http_reply(200, nlohmann::json(request.target).dump());
  });
  HttpClient client(quick_options());
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      const std::string path = "/n/" + std::to_string(i);
      auto result = send(client, server, path);
      if (result.ok() && result.value() == path) ++right;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 16);
}

}  // namespace
}  // namespace quorvel

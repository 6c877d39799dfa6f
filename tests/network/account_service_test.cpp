// account_request as the account side calls it: BASE_URL (the local endpoint of this build) and
// the process-wide client, answered by a loopback server on the local service's port.
#include "network/account_request.h"

#include <gtest/gtest.h>

#include "network/service_client.h"
#include "network/test_server.h"

namespace quorvel {
namespace {

TEST(AccountService, RequestsGoToBaseUrlOnTheSharedClient) {
  ASSERT_EQ(BASE_URL, "http://127.0.0.1:47846");
  testing::HttpServer service(
      [](const testing::ReceivedRequest& request) {
        if (request.target == "/v1/auth/login") return testing::http_reply(401, "");
        return testing::http_reply(200, R"({"data":"权限已验证。"})");
      },
      std::nullopt, 47846);

  const auto checked = account_request("/v1/protected-check", std::nullopt, "token-a");
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  EXPECT_EQ(checked.value().at("data"), "权限已验证。");
  const auto login =
      account_request("/v1/auth/login", nlohmann::json{{"username", "u"}}, std::nullopt);
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(login.error(), errors::login_rejected.make());

  const auto received = service.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].target, "/v1/protected-check");
  EXPECT_EQ(received[0].headers.at("authorization"), "Bearer token-a");
  EXPECT_EQ(received[1].headers.at("x-quorvel-capabilities"), "hdgm-jpznq-t5");
  EXPECT_EQ(service.connections(), 1) << "one pooled connection for both";
}

}  // namespace
}  // namespace quorvel

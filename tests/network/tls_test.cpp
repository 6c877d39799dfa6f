// HTTPS through the shared client: a loopback TLS server whose certificate comes from a test CA
// trusted through SSL_CERT_FILE, directly and through a real tinyproxy with Basic authentication.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "network/account_reply.h"
#include "network/proxy.h"
#include "network/test_server.h"

namespace quorvel {
namespace {

using testing::HttpServer;
using testing::ReceivedRequest;

// The certificates are made once for the whole suite. Each test gets its own TLS server and URL.
class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificates_ = testing::make_test_certificates(testing::make_temp_dir());
  }
  // Each test starts out trusting the test CA. TearDown removes the variable so nothing leaks into
  // the next test.
  void SetUp() override { setenv("SSL_CERT_FILE", certificates_.ca.c_str(), 1); }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  static HttpOutcome get(HttpClient& client, const std::string& url) {
    return client.perform(account_http_request(url, std::nullopt, std::nullopt));
  }

  static inline testing::TestCertificates certificates_;
  // server_ is declared before url_, so its port is known when url_ is built.
  HttpServer server_{
      [](const ReceivedRequest&) { return testing::http_reply(200, R"({"tls":1})"); },
      certificates_.server};
  std::string url_ = "https://127.0.0.1:" + std::to_string(server_.port()) + "/v1/auth/me";
};

TEST_F(Https, TrustsTheTestCaAndChecksTheHostName) {
  HttpClient client;
  const auto outcome = get(client, url_);
  ASSERT_TRUE(outcome.complete()) << (outcome.failure ? outcome.failure->detail : "");
  EXPECT_EQ(account_reply("/v1/auth/me", outcome).value(), nlohmann::json({{"tls", 1}}));

  // The certificate names 127.0.0.1 only.
  const auto wrong_name =
      get(client, "https://localhost:" + std::to_string(server_.port()) + "/v1/auth/me");
  ASSERT_TRUE(wrong_name.failure);
  EXPECT_FALSE(wrong_name.reply);
  EXPECT_EQ(server_.received().size(), 1u);
}

TEST_F(Https, RefusesAnUntrustedChain) {
  unsetenv("SSL_CERT_FILE");  // back to the system store, which does not hold the test CA
  HttpClient client;
  const auto outcome = get(client, url_);
  ASSERT_TRUE(outcome.failure);
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(Https, TrustsACaFolderFromSslCertDir) {
  unsetenv("SSL_CERT_FILE");
  const std::string dir = testing::make_temp_dir();
  const std::string command =
      "cp '" + certificates_.ca + "' '" + dir + "/test-ca.pem' && openssl rehash '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // SSL_CERT_DIR is set only while the client is constructed and removed before the request, so
  // the trust folder is taken at construction.
  setenv("SSL_CERT_DIR", dir.c_str(), 1);
  HttpClient client;
  unsetenv("SSL_CERT_DIR");
  const auto outcome = get(client, url_);
  EXPECT_TRUE(outcome.complete()) << (outcome.failure ? outcome.failure->detail : "");
}

TEST_F(Https, TunnelsThroughTinyproxyWithBasicAuthentication) {
  testing::Tinyproxy proxy("quorvel", "s3cret");
  const auto through = [&](const std::string& proxy_text) {
    const auto settings = build_proxy_settings({.https_proxy = proxy_text});
    auto client_proxy =
        std::get<ClientProxy>(client_proxy_from(choose_proxy(settings, url_, false)));
    HttpClient client(HttpClientOptions{.proxy = client_proxy});
    return get(client, url_);
  };
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());

  // "%65" is "e": the user information is percent-decoded before it is encoded as Basic.
  const auto outcome = through("http://quorvel:s3cr%65t@" + address);
  ASSERT_TRUE(outcome.complete()) << (outcome.failure ? outcome.failure->detail : "");
  EXPECT_EQ(outcome.reply->body, R"({"tls":1})");
  ASSERT_EQ(server_.received().size(), 1u);
  EXPECT_FALSE(server_.received()[0].headers.contains("proxy-authorization"))
      << "the credentials go to the proxy only";

  // With a wrong password the proxy refuses the tunnel. The server's count stays at one, and the
  // failure maps to the account-unreachable error.
  const auto refused = through("http://quorvel:wrong@" + address);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(account_reply("/v1/auth/me", refused).error(), errors::account_unreachable.make());
  EXPECT_EQ(server_.received().size(), 1u);
}

}  // namespace
}  // namespace quorvel

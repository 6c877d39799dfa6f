#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "network/service_client.h"

namespace quorvel {
namespace {

struct AddressCase {
  const char* url;
  std::optional<errors::Row> error;  // nullopt: accepted
  bool local = false;
};

TEST(ServiceAddress, RulesTable) {
  const auto& not_https = errors::service_address_not_https;
  const AddressCase cases[] = {
      {"http://127.0.0.1:47846", std::nullopt, true},
      {"http://127.0.0.1:47866", std::nullopt, true},
      {"https://odds.quorvel.example", std::nullopt, false},
      {"https://odds.quorvel.example:8443", std::nullopt, false},
      {"http://127.0.0.1:47846/", not_https},  // a trailing slash is not the endpoint text
      {"http://127.0.0.1:47847", not_https},
      {"http://localhost:47846", not_https},
      {"http://odds.quorvel.example", not_https},
      {"ws://odds.quorvel.example", not_https},
      {"https://odds.quorvel.example/api", not_https},
      {"https://odds.quorvel.example?x=1", not_https},
      {"https://odds.quorvel.example?", not_https},
      {"https://odds.quorvel.example#top", not_https},
      {"https://odds.quorvel.example#", not_https},
      {"https://user@odds.quorvel.example", not_https},
      {"https://user:pw@odds.quorvel.example", not_https},
      {"https://:pw@odds.quorvel.example", not_https},
      {"", errors::service_address_invalid},
      {"odds.quorvel.example", errors::service_address_invalid},
      {"https://", errors::service_address_invalid},
      {"https://bad host", errors::service_address_invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The same answer on every call: nothing is remembered between checks.
    for (int call = 0; call < 2; ++call) {
      const auto again = check_service_address(c.url);
      if (c.error) {
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error(), c.error->make());
      } else {
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(again.value().local, c.local);
      }
    }
  }
}

TEST(ServiceClient, ConcurrentFirstCallsShareOneClient) {
  ASSERT_EQ(BASE_URL, "http://127.0.0.1:47846") << "the tests build against the local service";
  std::vector<std::shared_ptr<HttpClient>> clients(8);
  std::vector<std::thread> threads;
  for (auto& slot : clients) {
    threads.emplace_back([&slot] {
      auto client = service_client();
      ASSERT_TRUE(client.ok());
      slot = client.value();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& client : clients) EXPECT_EQ(client, clients.front());
  const auto& options = clients.front()->options();
  EXPECT_EQ(options.total_timeout, std::chrono::seconds(8));
  EXPECT_EQ(options.connect_timeout, std::chrono::seconds(3));
  EXPECT_EQ(options.idle_timeout, std::chrono::seconds(50));
  EXPECT_FALSE(options.proxy.has_value()) << "a local endpoint never uses a proxy";
}

TEST(ServiceClientSlot, AProxyFailureStoresNothingAndAHttpProxyIsInstalled) {
  ServiceClientSlot slot;
  int asked = 0;
  const std::string unsupported(errors::proxy_kind_unsupported.message);
  const auto refusing = [&](std::string_view, bool) -> ClientProxyDecision {
    ++asked;
    return unsupported;
  };
  for (int call = 0; call < 2; ++call) {
    auto result = slot.get("https://odds.quorvel.example", refusing);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), errors::proxy_kind_unsupported.make());
  }
  EXPECT_EQ(asked, 2) << "nothing was stored, so every call tries again";

  auto bad = slot.get("https://odds.quorvel.example/path", refusing);
  EXPECT_EQ(bad.error(), errors::service_address_not_https.make());
  EXPECT_EQ(asked, 2) << "the address is checked before the proxy";

  const ClientProxy proxy{.url = "http://127.0.0.1:7890/", .authorization = "Basic dTpw"};
  const auto accepting = [&](std::string_view url, bool local) -> ClientProxyDecision {
    ++asked;
    EXPECT_EQ(url, "https://odds.quorvel.example");
    EXPECT_FALSE(local);
    return proxy;
  };
  auto first = slot.get("https://odds.quorvel.example", accepting);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first.value()->options().proxy);
  EXPECT_EQ(first.value()->options().proxy->url, proxy.url);
  EXPECT_EQ(first.value()->options().proxy->authorization, proxy.authorization);
  auto again = slot.get("https://odds.quorvel.example", refusing);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(asked, 3) << "a filled slot never asks for the proxy again";
  EXPECT_FALSE(slot.get("https://odds.quorvel.example#x", refusing).ok())
      << "a filled slot still checks the address";
}

}  // namespace
}  // namespace quorvel

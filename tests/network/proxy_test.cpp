#include "network/proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "network/text.h"

namespace quorvel {
namespace {

const std::string kUnsupported(errors::proxy_kind_unsupported.message);
const std::string kBadTarget(errors::proxy_target_invalid.message);

std::string describe(const ProxyDecision& decision) {
  if (std::holds_alternative<std::monostate>(decision)) return "none";
  if (const auto* text = std::get_if<std::string>(&decision)) return "error " + *text;
  const auto& choice = std::get<ProxyChoice>(decision);
  std::string out =
      choice.scheme + "://" + choice.host + ":" + std::to_string(choice.port_or_default());
  if (choice.authorization) out += " " + *choice.authorization;
  return out;
}

TEST(ProxyEnvironment, UpperCaseFirstEvenWhenEmpty) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string expected_https;
  };
  const Case cases[] = {
      {"upper wins", {{"HTTPS_PROXY", "http://a:1"}, {"https_proxy", "http://b:2"}}, "http://a:1"},
      {"empty upper still wins", {{"HTTPS_PROXY", ""}, {"https_proxy", "http://b:2"}}, ""},
      {"lower alone", {{"https_proxy", "http://b:2"}}, "http://b:2"},
      {"upper not UTF-8",
       {{"HTTPS_PROXY", "http://\xff:1"}, {"https_proxy", "http://b:2"}},
       "http://b:2"},
      {"neither valid", {{"HTTPS_PROXY", "\xc3"}, {"https_proxy", "\xed\xa0\x80"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sources = environment_proxy_sources([&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    EXPECT_EQ(sources.https_proxy, c.expected_https);
    EXPECT_FALSE(sources.request_method);
  }
  const auto cgi = environment_proxy_sources([](const char* name) {
    return std::string_view(name) == "REQUEST_METHOD" ? std::optional<std::string>("")
                                                      : std::nullopt;
  });
  EXPECT_TRUE(cgi.request_method) << "set, even to nothing, counts";
}

TEST(ProxyChoice, SourcesPrecedenceAndKinds) {
  const DesktopProxySettings desktop_7890{.http = "127.0.0.1:7890",
                                          .https = "127.0.0.1:7890",
                                          .bypass = {"localhost", "*.intra.example"}};
  const std::string basic_user_pass = "Basic " + text::base64("user:p@ss");
  struct Case {
    const char* name;
    ProxySources sources;
    const char* target;
    std::string expected;
  };
  const Case cases[] = {
      {"desktop proxy without scheme, https target",
       {.desktop = desktop_7890},
       "https://odds.quorvel.example",
       "http://127.0.0.1:7890"},
      {"wss is matched as https",
       {.desktop = desktop_7890},
       "wss://odds.quorvel.example/connection/websocket",
       "http://127.0.0.1:7890"},
      {"ws stays ws and gets no proxy",
       {.all_proxy = "http://p:1"},
       "ws://odds.quorvel.example/x",
       "none"},
      {"user information becomes Basic, percent-decoded",
       {.https_proxy = "http://user:p%40ss@proxy.corp:3128"},
       "https://odds.quorvel.example",
       "http://proxy.corp:3128 " + basic_user_pass},
      {"a proxy without port uses 80",
       {.https_proxy = "http://proxy.corp"},
       "https://odds.quorvel.example",
       "http://proxy.corp:80"},
      {"SOCKS refused",
       {.https_proxy = "socks5://127.0.0.1:1080"},
       "https://s.example",
       "error " + kUnsupported},
      {"https proxy refused",
       {.https_proxy = "https://proxy:443"},
       "https://s.example",
       "error " + kUnsupported},
      {"unknown proxy scheme gives none",
       {.https_proxy = "ftp://proxy:21"},
       "https://s.example",
       "none"},
      {"HTTP_PROXY alone leaves https direct",
       {.http_proxy = "http://p:8080"},
       "https://s.example",
       "none"},
      {"HTTP_PROXY for http targets",
       {.http_proxy = "http://p:8080"},
       "http://s.example",
       "http://p:8080"},
      {"ALL_PROXY alone serves https",
       {.all_proxy = "http://all:3"},
       "https://s.example",
       "http://all:3"},
      {"ALL_PROXY alone serves http",
       {.all_proxy = "http://all:3"},
       "http://s.example",
       "http://all:3"},
      {"an unusable HTTPS_PROXY falls back to ALL_PROXY",
       {.all_proxy = "http://all:3", .https_proxy = "http://"},
       "https://s.example",
       "http://all:3"},
      {"environment before desktop",
       {.https_proxy = "http://env:1", .desktop = desktop_7890},
       "https://s.example",
       "http://env:1"},
      {"REQUEST_METHOD means no proxy",
       {.https_proxy = "http://env:1", .request_method = true, .desktop = desktop_7890},
       "https://s.example",
       "none"},
      {"desktop bypass *.suffix", {.desktop = desktop_7890}, "https://odds.intra.example", "none"},
      {"desktop bypass suffix matches the bare domain",
       {.desktop = desktop_7890},
       "https://intra.example",
       "none"},
      {"NO_PROXY replaces the desktop bypass",
       {.no_proxy = "other.example", .desktop = desktop_7890},
       "https://odds.intra.example",
       "http://127.0.0.1:7890"},
      {"NO_PROXY domain covers subdomains",
       {.https_proxy = "http://p:1", .no_proxy = "quorvel.example"},
       "https://odds.quorvel.example",
       "none"},
      {"NO_PROXY domain is not a plain suffix",
       {.https_proxy = "http://p:1", .no_proxy = "quorvel.example"},
       "https://notquorvel.example",
       "http://p:1"},
      {"NO_PROXY ignores case, spaces and empty entries",
       {.https_proxy = "http://p:1", .no_proxy = " , ODDS.Quorvel.Example ,,"},
       "https://odds.quorvel.EXAMPLE",
       "none"},
      {"NO_PROXY * covers names",
       {.https_proxy = "http://p:1", .no_proxy = "*"},
       "https://odds.quorvel.example",
       "none"},
      {"NO_PROXY * is a name entry: IP targets still use the proxy",
       {.https_proxy = "http://p:1", .no_proxy = "*"},
       "https://10.1.2.3",
       "http://p:1"},
      {"NO_PROXY CIDR contains",
       {.https_proxy = "http://p:1", .no_proxy = "10.0.0.0/8"},
       "https://10.1.2.3:8443",
       "none"},
      {"NO_PROXY CIDR outside",
       {.https_proxy = "http://p:1", .no_proxy = "10.0.0.0/8"},
       "https://11.0.0.1",
       "http://p:1"},
      {"NO_PROXY IPv6 network, bracketed target",
       {.https_proxy = "http://p:1", .no_proxy = "fd00::/8"},
       "https://[fd12::1]:8443",
       "none"},
      {"NO_PROXY single IP",
       {.https_proxy = "http://p:1", .no_proxy = "192.168.1.5"},
       "https://192.168.1.5",
       "none"},
      {"target that is not a URL",
       {.https_proxy = "http://p:1"},
       "not a url",
       "error " + kBadTarget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = build_proxy_settings(c.sources);
    EXPECT_EQ(describe(choose_proxy(settings, c.target, false)), c.expected);
    EXPECT_EQ(describe(choose_proxy(settings, c.target, true)), "none") << "local never proxies";
  }
}

TEST(SystemProxy, ClientProxyAlwaysCarriesThePort) {
  const ProxyChoice with_auth{
      .scheme = "http", .host = "127.0.0.1", .port = 7890, .authorization = "Basic dTpw"};
  auto proxy = std::get<ClientProxy>(client_proxy_from(with_auth));
  EXPECT_EQ(proxy.url, "http://127.0.0.1:7890/");
  EXPECT_EQ(proxy.authorization, "Basic dTpw");

  const ProxyChoice v6_no_port{
      .scheme = "http", .host = "[::1]", .port = std::nullopt, .authorization = std::nullopt};
  proxy = std::get<ClientProxy>(client_proxy_from(v6_no_port));
  EXPECT_EQ(proxy.url, "http://[::1]:80/");
  EXPECT_FALSE(proxy.authorization);

  EXPECT_TRUE(std::holds_alternative<std::monostate>(client_proxy_from(std::monostate{})));

  auto refused = proxy_error_to_configuration(client_proxy_from(kUnsupported));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), errors::proxy_kind_unsupported.make());
  auto none = proxy_error_to_configuration(std::monostate{});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

}  // namespace
}  // namespace quorvel

// The system proxy: read once per process from the environment and the desktop's proxy settings,
// then matched against each target. Only plain HTTP proxies can be used; any other kind is
// answered with a text telling the user to switch and restart.
//
// Pure parts (build_proxy_settings, choose_proxy) take their inputs as values; proxy_for and
// system_proxy add the once-per-process load of the real sources.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "main/result.h"
#include "network/http_client.h"

namespace quorvel {

// The desktop's proxy settings when they are switched on (GNOME: mode "manual").
struct DesktopProxySettings {
  std::string http{};                 // proxy text for http targets, e.g. "host:port"; may be empty
  std::string https{};                // proxy text for https targets; may be empty
  std::vector<std::string> bypass{};  // entries such as "localhost", "*.corp.example", "10.0.0.0/8"
};

// Reads the desktop settings; nullopt when they are off or cannot be read.
using DesktopProxyReader = std::function<std::optional<DesktopProxySettings>()>;

// The raw texts of every source. An empty text counts as absent.
struct ProxySources {
  std::string all_proxy{};
  std::string http_proxy{};
  std::string https_proxy{};
  std::string no_proxy{};
  bool request_method = false;  // REQUEST_METHOD set: no proxy at all
  std::optional<DesktopProxySettings> desktop{};
};

// Looks up one environment variable: nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Each pair is taken upper case first when set to valid UTF-8, even empty, else lower case.
ProxySources environment_proxy_sources(const EnvironmentLookup& lookup);

// One proxy: its URI and the Proxy-Authorization value made from the URI's user information.
struct ProxyChoice {
  std::string scheme{};  // "http", "https", "socks5", ...
  std::string host{};    // as in a URI: an IPv6 address in brackets
  std::optional<int> port{};
  std::optional<std::string> authorization{};  // "Basic " + base64(user ":" password)

  int port_or_default() const { return port.value_or(80); }
  bool operator==(const ProxyChoice&) const = default;
};

struct IpEntry {
  std::array<std::uint8_t, 16> bytes{};
  bool v6 = false;
  int prefix = -1;  // -1: a single address
};

struct ProxySettings {
  std::optional<ProxyChoice> http;
  std::optional<ProxyChoice> https;
  std::vector<IpEntry> bypass_ips;
  std::vector<std::string> bypass_names;  // lower case
};

// A proxy text ("host:port", "http://user:pw@host:port/", "socks5://...") as a proxy; nullopt
// when it is not usable as one.
std::optional<ProxyChoice> parse_proxy_text(std::string_view text);

ProxySettings build_proxy_settings(const ProxySources& sources);

// No proxy, the proxy to use, or an error text.
using ProxyDecision = std::variant<std::monostate, ProxyChoice, std::string>;

// The proxy for target ("wss" matched as "https"); local targets never use one.
ProxyDecision choose_proxy(const ProxySettings& settings, std::string_view target, bool local);

// The desktop settings reader used by the first load. Install it before the first service
// request; without one only the environment is read.
void set_desktop_proxy_reader(DesktopProxyReader reader);

// The process-wide settings, read from the environment and the desktop on first use.
const ProxySettings& system_proxy_settings();

// choose_proxy on the process-wide settings. The settings are loaded even for a local target.
ProxyDecision proxy_for(std::string_view target, bool local);

// The HTTP client's proxy for the service: none, a proxy, or an error text.
using ClientProxyDecision = std::variant<std::monostate, ClientProxy, std::string>;
ClientProxyDecision client_proxy_from(const ProxyDecision& decision);
ClientProxyDecision system_proxy(std::string_view service_url, bool local);

// An error text becomes a configuration error carrying that text.
Result<std::optional<ClientProxy>> proxy_error_to_configuration(ClientProxyDecision decision);

}  // namespace quorvel

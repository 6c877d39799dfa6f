/*
 * Works out how a request reaches its target: gathers proxy text from environment variables and an
 * optional desktop reader, turns it into ProxySettings (a proxy per scheme plus bypass lists), and
 * for each target decides between going direct, an HTTP proxy or an error message. That decision
 * is then rewritten as the ClientProxy the HTTP client takes, or as a configuration error. The
 * system settings are built on first use and kept for the life of the process.
 */
#include "network/proxy.h"

#include <arpa/inet.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "network/text.h"
#include "network/url.h"

namespace quorvel {
namespace {

std::optional<IpEntry> parse_ip(std::string_view text) {
  const std::string owned(text);
  IpEntry entry;
  // IPv4 is tried first; text that is neither form, a host name say, gives nullopt.
  if (inet_pton(AF_INET, owned.c_str(), entry.bytes.data()) == 1) return entry;
  if (inet_pton(AF_INET6, owned.c_str(), entry.bytes.data()) == 1) {
    entry.v6 = true;
    return entry;
  }
  return std::nullopt;
}

// "10.0.0.0/8", "fd00::/8", "127.0.0.1", "::1"; nullopt for anything else.
std::optional<IpEntry> parse_ip_entry(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return parse_ip(text);
  auto entry = parse_ip(text.substr(0, slash));
  const auto digits = text.substr(slash + 1);
  if (!entry || digits.empty() || digits.size() > 3) return std::nullopt;
  int prefix = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > (entry->v6 ? 128 : 32)) return std::nullopt;
  entry->prefix = prefix;
  return entry;
}

bool ip_matches(const IpEntry& entry, const IpEntry& address) {
  if (entry.v6 != address.v6) return false;
  const int bits = entry.prefix < 0 ? (entry.v6 ? 128 : 32) : entry.prefix;
  for (int bit = 0; bit < bits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((entry.bytes[bit / 8] & mask) != (address.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

bool name_matches(const std::string& entry, const std::string& host) {
  // Entry "example.com" matches example.com and api.example.com but not badexample.com;
  // ".example.com" matches example.com and its subdomains; "*" matches any name.
  return entry == "*" || entry == host || entry == "." + host ||
         (entry.starts_with('.') && host.ends_with(entry)) || host.ends_with("." + entry);
}

bool bypassed(const ProxySettings& settings, std::string_view host) {
  // An address is checked only against IP entries and a name only against name entries; names are
  // lower-cased to meet entries that were lower-cased when built.
  if (auto address = parse_ip(host)) {
    for (const auto& entry : settings.bypass_ips) {
      if (ip_matches(entry, *address)) return true;
    }
    return false;
  }
  const std::string lower = text::ascii_lower(host);
  for (const auto& entry : settings.bypass_names) {
    if (name_matches(entry, lower)) return true;
  }
  return false;
}

void remove_all(std::string& text, std::string_view what) {
  // The search resumes where the erased text was: "*.corp,*.lan" becomes "corp,lan".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
}

std::optional<ProxyChoice> first_of(std::string_view text, std::string_view fallback) {
  // The fallback (ALL_PROXY) is used whenever the specific text is empty or does not parse.
  if (auto proxy = parse_proxy_text(text)) return proxy;
  return parse_proxy_text(fallback);
}

DesktopProxyReader& desktop_reader() {
  static DesktopProxyReader reader;
  return reader;
}
std::mutex desktop_reader_mutex;

ProxySources read_system_proxy_sources() {
  ProxySources sources = environment_proxy_sources([](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  DesktopProxyReader reader;
  {
    std::lock_guard lock(desktop_reader_mutex);
    // The reader is copied under the lock and called after it is released, so a slow reader never
    // holds the mutex.
    reader = desktop_reader();
  }
  if (reader) sources.desktop = reader();
  return sources;
}

}  // namespace

ProxySources environment_proxy_sources(const EnvironmentLookup& lookup) {
  const auto pick = [&](const char* upper, const char* lower) -> std::string {
    // The upper-case name wins; a value that is not valid UTF-8 is passed over as if unset,
    // falling through to the lower-case name.
    if (auto value = lookup(upper); value && text::is_valid_utf8(*value)) return *value;
    if (auto value = lookup(lower); value && text::is_valid_utf8(*value)) return *value;
    return "";
  };
  ProxySources sources;
  sources.all_proxy = pick("ALL_PROXY", "all_proxy");
  sources.http_proxy = pick("HTTP_PROXY", "http_proxy");
  sources.https_proxy = pick("HTTPS_PROXY", "https_proxy");
  sources.no_proxy = pick("NO_PROXY", "no_proxy");
  // Only its presence counts: build_proxy_settings then answers empty settings, so every target
  // goes direct.
  sources.request_method = lookup("REQUEST_METHOD").has_value();
  return sources;
}

std::optional<ProxyChoice> parse_proxy_text(std::string_view proxy_text) {
  if (proxy_text.empty()) return std::nullopt;
  const std::string with_scheme = proxy_text.find("://") == std::string_view::npos
                                      ? "http://" + std::string(proxy_text)
                                      : std::string(proxy_text);
  const auto url = parse_url(with_scheme);
  if (!url || url->host.empty()) return std::nullopt;
  static constexpr std::string_view kinds[] = {"http",    "https",  "socks4",
                                               "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kinds), std::end(kinds), url->scheme) == std::end(kinds)) {
    return std::nullopt;
  }
  ProxyChoice proxy{
      .scheme = url->scheme, .host = url->host, .port = url->port, .authorization = std::nullopt};
  // Credentials become Basic authorization only for http and https proxies; a user of "u%40x"
  // decodes to "u@x", and a user without a password gives "u@x:" before base64.
  if ((url->user || url->password) && (url->scheme == "http" || url->scheme == "https")) {
    const std::string credentials = text::percent_decode(url->user.value_or("")) + ":" +
                                    text::percent_decode(url->password.value_or(""));
    proxy.authorization = "Basic " + text::base64(credentials);
  }
  return proxy;
}

ProxySettings build_proxy_settings(const ProxySources& sources) {
  if (sources.request_method) return {};
  std::string http_text = sources.http_proxy;
  std::string https_text = sources.https_proxy;
  std::string bypass_text = sources.no_proxy;
  // Each environment value wins; the desktop fills only the fields still empty, and never
  // ALL_PROXY.
  if (sources.desktop) {
    if (http_text.empty()) http_text = sources.desktop->http;
    if (https_text.empty()) https_text = sources.desktop->https;
    if (bypass_text.empty()) {
      for (const auto& entry : sources.desktop->bypass) {
        if (!bypass_text.empty()) bypass_text += ",";
        bypass_text += entry;
      }
      // Removing "*." turns a desktop entry such as "*.corp" into "corp", which name_matches
      // treats as that name and its subdomains.
      remove_all(bypass_text, "*.");
    }
  }

  ProxySettings settings;
  settings.http = first_of(http_text, sources.all_proxy);
  settings.https = first_of(https_text, sources.all_proxy);
  std::string_view rest = bypass_text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto entry = text::trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Entries are trimmed and empty ones skipped, so "a, ,b" yields a and b; anything that parses
    // as an address or address range goes to bypass_ips.
    if (entry.empty()) continue;
    if (auto ip = parse_ip_entry(entry)) {
      settings.bypass_ips.push_back(*ip);
    } else {
      settings.bypass_names.push_back(text::ascii_lower(entry));
    }
  }
  return settings;
}

ProxyDecision choose_proxy(const ProxySettings& settings, std::string_view target, bool local) {
  const std::string invalid_target(errors::proxy_target_invalid.message);
  // A local target goes direct before its URL is even parsed.
  if (local) return std::monostate{};
  auto url = parse_url(target);
  if (!url) return invalid_target;
  // wss is looked up as https; any other scheme, ws included, gets no proxy.
  if (url->scheme == "wss") url->scheme = "https";
  if (url->host.empty()) return std::monostate{};
  if (bypassed(settings, unbracketed(url->host))) return std::monostate{};

  const std::optional<ProxyChoice>* chosen = nullptr;
  if (url->scheme == "http") chosen = &settings.http;
  if (url->scheme == "https") chosen = &settings.https;
  if (chosen == nullptr || !chosen->has_value()) return std::monostate{};
  // Only http proxies are supported: an https or SOCKS choice yields an error message, not a
  // direct connection.
  if ((*chosen)->scheme != "http") return std::string(errors::proxy_kind_unsupported.message);
  return **chosen;
}

void set_desktop_proxy_reader(DesktopProxyReader reader) {
  std::lock_guard lock(desktop_reader_mutex);
  desktop_reader() = std::move(reader);
}

const ProxySettings& system_proxy_settings() {
  // Loaded once; threads that arrive during the load wait for it.
  static const ProxySettings settings = build_proxy_settings(read_system_proxy_sources());
  return settings;
}

ProxyDecision proxy_for(std::string_view target, bool local) {
  return choose_proxy(system_proxy_settings(), target, local);
}

ClientProxyDecision client_proxy_from(const ProxyDecision& decision) {
  if (const auto* error = std::get_if<std::string>(&decision)) return *error;
  const auto* choice = std::get_if<ProxyChoice>(&decision);
  if (choice == nullptr) return std::monostate{};
  // The port is always written: libcurl would otherwise assume 1080 for a proxy.
  const std::string address =
      "http://" + choice->host + ":" + std::to_string(choice->port_or_default()) + "/";
  // Parsing the assembled address again refuses a host that cannot stand in a URL, answering
  // proxy_address_invalid's message.
  const auto parsed = parse_url(address);
  if (!parsed || parsed->host.empty()) return std::string(errors::proxy_address_invalid.message);
  return ClientProxy{.url = address, .authorization = choice->authorization};
}

ClientProxyDecision system_proxy(std::string_view service_url, bool local) {
  return client_proxy_from(proxy_for(service_url, local));
}

Result<std::optional<ClientProxy>> proxy_error_to_configuration(ClientProxyDecision decision) {
  // An error message becomes a configuration error, a ClientProxy an engaged optional, and a
  // direct decision an empty optional.
  if (auto* error = std::get_if<std::string>(&decision)) {
    return new_error(code::configuration, *error);
  }
  if (auto* proxy = std::get_if<ClientProxy>(&decision)) {
    return std::optional<ClientProxy>(std::move(*proxy));
  }
  return std::optional<ClientProxy>();
}

}  // namespace quorvel

/*
 * Reads GNOME's proxy settings through GSettings and turns them into DesktopProxySettings. The
 * schema is checked before any GSettings object is made. Each object is owned by a Settings
 * pointer and released when it leaves scope. host_and_port formats each child schema, and escaped
 * percent-encodes the HTTP credentials. Fallbacks are filled in a fixed order: HTTP, then HTTPS,
 * then SOCKS for whichever slot is still empty.
 */
#include "platform/gnome_proxy_settings.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace quorvel::platform {
namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";

struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, ObjectDeleter>;

std::string get_string(GSettings* settings, const char* key) {
  std::unique_ptr<gchar, decltype(&g_free)> value(g_settings_get_string(settings, key), g_free);
  // An absent value reads as the empty string.
  return value ? std::string(value.get()) : std::string();
}

std::string escaped(const std::string& text) {
  // With no reserved characters allowed and UTF-8 not kept, everything outside the unreserved set
  // is percent-encoded. For example, "a@b:c" becomes "a%40b%3Ac".
  std::unique_ptr<char, decltype(&g_free)> value(g_uri_escape_string(text.c_str(), nullptr, FALSE),
                                                 g_free);
  return value.get();
}

// "host:port" of one child schema (http, https, socks); empty when its host is.
std::string host_and_port(GSettings* child) {
  std::string host = get_string(child, "host");
  if (host.empty()) return "";
  // A host containing a colon is an IPv6 literal and gets brackets, so ::1 on port 8080 gives
  // [::1]:8080; an already bracketed host is kept as is.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(g_settings_get_int(child, "port"));
}

bool schema_installed() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  // TRUE also searches parent sources; the schema is looked up only to learn whether it exists.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

}  // namespace

std::optional<DesktopProxySettings> read_gnome_proxy_settings() {
  // g_settings_new aborts on a missing schema, so look it up first.
  if (!schema_installed()) return std::nullopt;
  Settings proxy(g_settings_new(kSchema));
  // Any mode other than "manual", such as "none" or "auto", yields nullopt.
  if (get_string(proxy.get(), "mode") != "manual") return std::nullopt;

  Settings http(g_settings_get_child(proxy.get(), "http"));
  Settings https(g_settings_get_child(proxy.get(), "https"));
  Settings socks(g_settings_get_child(proxy.get(), "socks"));

  DesktopProxySettings result;
  result.http = host_and_port(http.get());
  // Credentials are added only when an HTTP host exists.
  if (!result.http.empty() && g_settings_get_boolean(http.get(), "use-authentication")) {
    result.http = escaped(get_string(http.get(), "authentication-user")) + ":" +
                  escaped(get_string(http.get(), "authentication-password")) + "@" + result.http;
  }
  result.https = host_and_port(https.get());
  if (result.https.empty() && g_settings_get_boolean(proxy.get(), "use-same-proxy")) {
    // The copy carries any HTTP credentials along.
    result.https = result.http;
  }
  const std::string socks_proxy = host_and_port(socks.get());
  if (!socks_proxy.empty()) {
    if (result.http.empty()) result.http = "socks5://" + socks_proxy;
    if (result.https.empty()) result.https = "socks5://" + socks_proxy;
  }

  gchar** hosts = g_settings_get_strv(proxy.get(), "ignore-hosts");
  // ignore-hosts entries are copied as given, in order.
  for (gchar** host = hosts; host && *host; ++host) result.bypass.emplace_back(*host);
  g_strfreev(hosts);
  return result;
}

}  // namespace quorvel::platform

// The GNOME proxy settings read through GSettings with the keyfile backend in a private
// configuration folder. GLib reads its environment once per process, so each case sets it up
// first and ctest runs every case in a process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "network/proxy.h"
#include "network/test_server.h"
#include "network/text.h"
#include "platform/gnome_proxy_settings.h"

namespace quorvel {
namespace {

// Points GSettings at a fresh keyfile; false when GLib was already set up in this process.
bool private_settings() {
  static bool used = false;
  if (std::exchange(used, true)) return false;
  const std::string dir = testing::make_temp_dir();
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  return true;
}

// Writes one key with the gsettings tool, as a user's settings panel would.
void gsettings_set(const std::string& schema, const std::string& key, const std::string& value) {
  const std::string command = "gsettings set " + schema + " " + key + " \"" + value + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(GnomeProxySettings, ManualModeWithAuthenticationAndBypass) {
  if (!private_settings()) GTEST_SKIP() << "needs a process of its own";
  gsettings_set("org.gnome.system.proxy", "mode", "'manual'");
  gsettings_set("org.gnome.system.proxy", "ignore-hosts", "['localhost', '*.intra.example']");
  gsettings_set("org.gnome.system.proxy.http", "host", "127.0.0.1");
  gsettings_set("org.gnome.system.proxy.http", "port", "7890");
  gsettings_set("org.gnome.system.proxy.http", "use-authentication", "true");
  gsettings_set("org.gnome.system.proxy.http", "authentication-user", "qu orvel");
  gsettings_set("org.gnome.system.proxy.http", "authentication-password", "p@ss:w");

  const auto desktop = platform::read_gnome_proxy_settings();
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->http, "qu%20orvel:p%40ss%3Aw@127.0.0.1:7890");
  EXPECT_EQ(desktop->https, desktop->http) << "use-same-proxy is on by default";
  EXPECT_EQ(desktop->bypass, (std::vector<std::string>{"localhost", "*.intra.example"}));

  // The process-wide load: environment first, the desktop for what it leaves open, read once.
  setenv("HTTP_PROXY", "http://env.proxy:3128", 1);
  unsetenv("HTTPS_PROXY");
  unsetenv("https_proxy");
  unsetenv("ALL_PROXY");
  unsetenv("all_proxy");
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
  unsetenv("REQUEST_METHOD");
  set_desktop_proxy_reader(platform::read_gnome_proxy_settings);
  const auto decision = proxy_for("wss://push.quorvel.example/connection/websocket", false);
  const auto& https = std::get<ProxyChoice>(decision);
  EXPECT_EQ(https.host, "127.0.0.1");
  EXPECT_EQ(https.port, 7890);
  EXPECT_EQ(https.authorization, "Basic " + text::base64("qu orvel:p@ss:w"));
  EXPECT_EQ(std::get<ProxyChoice>(proxy_for("http://a.example", false)).host, "env.proxy");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(proxy_for("https://x.intra.example", false)));

  gsettings_set("org.gnome.system.proxy", "mode", "'none'");
  setenv("HTTP_PROXY", "", 1);
  EXPECT_EQ(std::get<ProxyChoice>(proxy_for("https://a.example", false)), https)
      << "settings are read once per process";
  EXPECT_EQ(std::get<ProxyChoice>(proxy_for("http://a.example", false)).host, "env.proxy");
}

TEST(GnomeProxySettings, SocksOnlyIsReportedAsUnsupported) {
  if (!private_settings()) GTEST_SKIP() << "needs a process of its own";
  gsettings_set("org.gnome.system.proxy", "mode", "'manual'");
  gsettings_set("org.gnome.system.proxy.socks", "host", "127.0.0.1");
  gsettings_set("org.gnome.system.proxy.socks", "port", "1080");
  const auto desktop = platform::read_gnome_proxy_settings();
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->https, "socks5://127.0.0.1:1080");
  const auto settings = build_proxy_settings({.desktop = desktop});
  EXPECT_EQ(std::get<std::string>(choose_proxy(settings, "https://a.example", false)),
            errors::proxy_kind_unsupported.message);
}

TEST(GnomeProxySettings, OffOrMissingGivesNothing) {
  if (!private_settings()) GTEST_SKIP() << "needs a process of its own";
  gsettings_set("org.gnome.system.proxy.http", "host", "127.0.0.1");
  EXPECT_FALSE(platform::read_gnome_proxy_settings()) << "mode 'none'";
}

TEST(GnomeProxySettings, MissingSchemaGivesNothing) {
  if (!private_settings()) GTEST_SKIP() << "needs a process of its own";
  // No schema folder at all: the schema cannot be found, and nothing aborts.
  const std::string empty = testing::make_temp_dir();
  setenv("XDG_DATA_DIRS", empty.c_str(), 1);
  setenv("XDG_DATA_HOME", empty.c_str(), 1);
  EXPECT_FALSE(platform::read_gnome_proxy_settings());
}

}  // namespace
}  // namespace quorvel

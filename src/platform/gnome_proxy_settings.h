// The desktop proxy settings of GNOME (GSettings schema org.gnome.system.proxy), as the network
// module's DesktopProxySettings. Install at start-up:
//   set_desktop_proxy_reader(platform::read_gnome_proxy_settings);
#pragma once

#include <optional>

#include "network/proxy.h"

namespace quorvel::platform {

// nullopt when the schema is not installed or the mode is not "manual". Proxy texts are
// "host:port" (with "user:password@" for the authenticated HTTP proxy); HTTPS falls back to the
// HTTP proxy when "use-same-proxy" is on, and either falls back to a SOCKS host as "socks5://",
// which the network module then refuses as an unsupported kind.
std::optional<DesktopProxySettings> read_gnome_proxy_settings();

}  // namespace quorvel::platform

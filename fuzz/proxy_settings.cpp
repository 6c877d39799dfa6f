// Proxy texts and bypass rules as the environment and the desktop settings give them, and the
// choice for a target. The input's lines are, in order: ALL_PROXY, HTTP_PROXY, HTTPS_PROXY,
// NO_PROXY, the target URL, then (when present) the desktop's HTTP and HTTPS proxy texts and its
// bypass entries, one a line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "network/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (;;) {
    const auto feed = input.find('\n');
    lines.emplace_back(input.substr(0, feed));
    if (feed == std::string_view::npos) break;
    input.remove_prefix(feed + 1);
  }
  const auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string(); };

  const char* names[] = {"ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"};
  ProxySources sources =
      environment_proxy_sources([&](const char* name) -> std::optional<std::string> {
        for (std::size_t i = 0; i < 4; ++i) {
          if (std::string_view(name) == names[i] && i < lines.size()) return lines[i];
        }
        return std::nullopt;
      });
  if (lines.size() > 5) {
    DesktopProxySettings desktop{.http = line(5), .https = line(6)};
    for (std::size_t i = 7; i < lines.size(); ++i) desktop.bypass.push_back(lines[i]);
    sources.desktop = std::move(desktop);
  }

  const ProxySettings settings = build_proxy_settings(sources);
  for (const std::string& target : {line(4), std::string("https://odds.quorvel.example/v1/board"),
                                    std::string("wss://10.1.2.3:443/connection/websocket"),
                                    std::string("http://[::1]:8080/")}) {
    for (bool local : {false, true}) {
      const ProxyDecision decision = choose_proxy(settings, target, local);
      client_proxy_from(decision);
    }
  }
  for (std::size_t i = 0; i < 3 && i < lines.size(); ++i) parse_proxy_text(lines[i]);
  return 0;
}

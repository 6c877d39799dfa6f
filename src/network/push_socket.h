// The push channel's TCP socket: straight to the service, or through the user's HTTP proxy with a
// CONNECT tunnel. Failures are fixed texts that become the push attempt's end reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "network/proxy.h"
#include "util/unique_fd.h"

namespace quorvel {

struct PushSocketLimits {
  int max_addresses = 4;
  std::chrono::milliseconds connect_timeout{2000};  // per address
  std::chrono::milliseconds head_timeout{3000};     // the whole tunnel reply head
  std::size_t head_limit = 8192;
  std::chrono::milliseconds receive_timeout{3000};  // left on the socket for the caller
  std::chrono::milliseconds send_timeout{1000};
};

// A connected blocking socket, or a failure text.
using PushSocketOutcome = std::variant<UniqueFd, std::string>;

using ProxyLookup = std::function<ProxyDecision(std::string_view target, bool local)>;

// Opens the socket for the push URL. The result is blocking, with the receive and send time-outs
// set, and positioned at the service's first byte: no byte after a tunnel reply head is read.
PushSocketOutcome connect_push_socket(std::string_view push_url,
                                      const ProxyLookup& lookup = proxy_for,
                                      const PushSocketLimits& limits = {});

// Tries the first max_addresses addresses of host, each for connect_timeout.
PushSocketOutcome connect_with_timeout(const std::string& host, int port,
                                       const PushSocketLimits& limits = {});

// Sends the CONNECT request and reads the reply head byte by byte. nullopt on success.
std::optional<std::string> connect_tunnel(int fd, const std::string& target,
                                          const std::optional<std::string>& authorization,
                                          const PushSocketLimits& limits = {});

}  // namespace quorvel

/*
 * Opens the push channel's TCP connection. connect_push_socket parses the URL and asks the lookup
 * for a proxy decision, then connects to the service host or to the proxy through
 * connect_with_timeout, which tries the resolved addresses with connect_one. Once the socket
 * time-outs are set, a proxied socket becomes a tunnel through connect_tunnel. Every failure comes
 * back as one of the fixed texts below, and each step runs only after the one before it succeeded.
 */
#include "network/push_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "network/text.h"
#include "network/url.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

// The failure texts of the push socket.
constexpr std::string_view kHostInvalid = "推送域名无效。";
constexpr std::string_view kPortInvalid = "推送端口无效。";
constexpr std::string_view kUnresolvable = "推送地址无法解析。";
// Used by both the direct and the proxied path, since both go through connect_with_timeout.
constexpr std::string_view kUnreachable = "无法连接行情推送或系统代理。";
constexpr std::string_view kTimeoutsFailed = "推送超时设置失败。";
constexpr std::string_view kCredentialsInvalid = "系统代理凭证格式无效。";
constexpr std::string_view kSendFailed = "系统代理连接失败。";
constexpr std::string_view kHeadTooLargeOrLate = "系统代理响应过大或超时。";
constexpr std::string_view kHeadInterrupted = "系统代理响应超时或中断。";
constexpr std::string_view kHeadInvalid = "系统代理响应无效。";
constexpr std::string_view kTunnelRefused = "系统代理拒绝了加密推送连接。";

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

bool set_blocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval value{};
  // Splits the milliseconds into a timeval: 2500 ms gives tv_sec 2 and tv_usec 500000.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

// One address: a non-blocking connect waited for with poll, then back to blocking mode.
UniqueFd connect_one(const addrinfo& address, std::chrono::milliseconds timeout) {
  UniqueFd fd(::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  // The socket is made non-blocking so that connect returns EINPROGRESS at once, and poll, not the
  // kernel's own connect time-out, bounds the wait.
  if (!fd || !set_blocking(fd.get(), false)) return {};
  const int result = ::connect(fd.get(), address.ai_addr, address.ai_addrlen);
  const int connect_error = errno;
  // Blocking mode comes back before the wait, and errno was saved first because fcntl may
  // overwrite it; poll still reports the pending connect.
  if (!set_blocking(fd.get(), true)) return {};
  if (result == 0) return fd;
  if (connect_error != EINPROGRESS) return {};

  pollfd waiting{.fd = fd.get(), .events = POLLOUT, .revents = 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return {};
  int error = 0;
  socklen_t length = sizeof error;
  // POLLOUT also fires when the connect fails, so SO_ERROR decides whether the connection was
  // made.
  if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE failure rather than a SIGPIPE; a partial send
    // loops on the rest, and a zero send counts as failure.
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// "HTTP/1.1 200 ..." or "HTTP/1.0 200 ...": the first two words of the first line.
bool tunnel_accepted(std::string_view head) {
  // Example: "HTTP/1.1 200 Connection established" yields "HTTP/1.1" and "200" and passes, while
  // "HTTP/2 200" or "HTTP/1.1 2000" fails.
  const auto first_line = head.substr(0, head.find('\n'));
  std::string_view words[2];
  size_t count = 0;
  size_t at = 0;
  while (count < 2) {
    at = first_line.find_first_not_of(" \t\r\n\f\v", at);
    if (at == std::string_view::npos) break;
    const auto end = first_line.find_first_of(" \t\r\n\f\v", at);
    words[count++] = first_line.substr(at, end == std::string_view::npos ? end : end - at);
    at = end;
  }
  return count == 2 && (words[0] == "HTTP/1.1" || words[0] == "HTTP/1.0") && words[1] == "200";
}

}  // namespace

PushSocketOutcome connect_with_timeout(const std::string& host, int port,
                                       const PushSocketLimits& limits) {
  // A bracketed IPv6 host ("[::1]") is resolved without its brackets.
  const std::string name = unbracketed(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The port goes to getaddrinfo as a decimal service text, and AF_UNSPEC returns both IPv4 and
  // IPv6 addresses in the resolver's order.
  if (getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return std::string(kUnresolvable);
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  int tried = 0;
  // Each address gets the full connect_timeout, so the defaults wait at most 4 × 2000 ms; a
  // max_addresses of zero or less tries none and reports the host unreachable.
  for (const addrinfo* address = list.get(); address && tried < limits.max_addresses;
       address = address->ai_next, ++tried) {
    if (auto fd = connect_one(*address, limits.connect_timeout)) return fd;
  }
  return std::string(kUnreachable);
}

std::optional<std::string> connect_tunnel(int fd, const std::string& target,
                                          const std::optional<std::string>& authorization,
                                          const PushSocketLimits& limits) {
  // The same host:port text fills the request line and the Host header, e.g. "CONNECT [::1]:443
  // HTTP/1.1".
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (authorization) request += "Proxy-Authorization: " + *authorization + "\r\n";
  request += "\r\n";
  if (!send_all(fd, request)) return std::string(kSendFailed);

  // One byte per read, so that nothing of the stream after the head is consumed.
  const auto deadline = Clock::now() + limits.head_timeout;
  std::string head;
  while (!head.ends_with("\r\n\r\n")) {
    // Both limits are checked before each read; with the default 8192, a head that reaches that
    // size without its blank line fails.
    if (head.size() >= limits.head_limit || Clock::now() >= deadline) {
      return std::string(kHeadTooLargeOrLate);
    }
    char byte;
    // The deadline is only checked between reads. When the call comes from connect_push_socket,
    // the socket's receive time-out bounds each recv, and a recv that times out ends with the
    // interrupted text.
    const auto got = ::recv(fd, &byte, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::string(kHeadInterrupted);
    head.push_back(byte);
  }
  if (!text::is_valid_utf8(head)) return std::string(kHeadInvalid);
  if (!tunnel_accepted(head)) return std::string(kTunnelRefused);
  return std::nullopt;
}

PushSocketOutcome connect_push_socket(std::string_view push_url, const ProxyLookup& lookup,
                                      const PushSocketLimits& limits) {
  const auto url = parse_url(push_url);
  if (!url || url->host.empty()) return std::string(kHostInvalid);
  const auto port = url->port ? url->port : default_port(url->scheme);
  if (!port) return std::string(kPortInvalid);

  // local is always false here, so every push URL is matched against the proxy settings.
  const ProxyDecision decision = lookup(push_url, false);
  if (const auto* error = std::get_if<std::string>(&decision)) return *error;
  const auto* proxy = std::get_if<ProxyChoice>(&decision);
  if (proxy && unbracketed(proxy->host).empty()) {
    return std::string(errors::proxy_address_invalid.message);
  }

  auto connected = proxy ? connect_with_timeout(proxy->host, proxy->port_or_default(), limits)
                         : connect_with_timeout(url->host, *port, limits);
  if (auto* failure = std::get_if<std::string>(&connected)) return std::move(*failure);
  UniqueFd fd = std::get<UniqueFd>(std::move(connected));

  // These are set before the tunnel, so the CONNECT send and the head reads are bounded too.
  if (!set_timeout(fd.get(), SO_RCVTIMEO, limits.receive_timeout) ||
      !set_timeout(fd.get(), SO_SNDTIMEO, limits.send_timeout)) {
    return std::string(kTimeoutsFailed);
  }
  if (!proxy) return fd;

  // The URL parser keeps an IPv6 host in brackets; any other host with ":" gets them here.
  std::string host = url->host;
  if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
  const std::string target = host + ":" + std::to_string(*port);
  // The value is copied into a header line of the CONNECT request; this check runs after the proxy
  // connection is already open.
  if (proxy->authorization && !text::valid_header_value(*proxy->authorization)) {
    return std::string(kCredentialsInvalid);
  }
  if (auto failure = connect_tunnel(fd.get(), target, proxy->authorization, limits)) {
    return std::move(*failure);
  }
  return fd;
}

}  // namespace quorvel

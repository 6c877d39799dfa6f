// The proxy's reply head to the push channel's CONNECT request, read from a socket pair the way
// the push socket reads it: byte by byte up to the blank line, within the head limit.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "network/push_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  // The whole reply must fit in the socket's buffer before it is read.
  if (size > 16384) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
  UniqueFd client(ends[0]);
  UniqueFd proxy(ends[1]);
  if (size > 0 && ::send(proxy.get(), data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  ::shutdown(proxy.get(), SHUT_WR);
  connect_tunnel(client.get(), "odds.quorvel.example:443", std::string("Basic dXNlcjpwdw=="));
  return 0;
}

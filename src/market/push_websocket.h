// PushSocket: the push channel's WebSocket over TLS over a TCP socket that was opened elsewhere
// (straight to the service or through a proxy tunnel). Every operation runs on the attempt's own
// io_context and waits at most the time it is given.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "market/push_connection.h"
#include "util/unique_fd.h"

namespace quorvel {

// The TLS layer of the push socket. Ending the WebSocket only closes its TCP socket: the attempt
// is over by then, and waiting for the service's TLS shutdown would only delay the end and hide
// the cause of a failed read behind the shutdown's own error.
class PushTlsStream : public boost::asio::ssl::stream<boost::asio::ip::tcp::socket> {
 public:
  using boost::asio::ssl::stream<boost::asio::ip::tcp::socket>::stream;
};

// Found by the WebSocket stream through argument-dependent lookup.
template <class TeardownHandler>
void async_teardown(boost::beast::role_type, PushTlsStream& stream, TeardownHandler&& handler) {
  boost::system::error_code ignored;
  stream.next_layer().close(ignored);
  boost::asio::post(stream.get_executor(),
                    boost::beast::bind_front_handler(std::forward<TeardownHandler>(handler),
                                                     boost::system::error_code()));
}

// What one read slice of the socket gave.
struct PushReadEvent {
  enum class Kind { nothing, text, binary, closed, failed } kind = Kind::nothing;
  std::string text;
  std::optional<std::uint16_t> close_code;  // of a close frame that carried one
  boost::system::error_code error;
};

// The WebSocket over TLS over the adopted TCP socket, with one read kept outstanding.
class PushSocket {
 public:
  static constexpr std::size_t message_limit = 20 * 1024 * 1024;
  static constexpr std::size_t read_buffer = 128 * 1024;

  PushSocket(boost::asio::io_context& ioc, boost::asio::ssl::context& tls);

  // Takes the connected TCP socket over; false when it cannot.
  bool adopt(UniqueFd fd);

  // TLS with the peer's certificate checked for `host` (a name or an IP address), then the
  // upgrade exchange with the capability header. Each step has `limit` to finish.
  bool handshake(const std::string& host, const PushUpgradeRequest& request,
                 std::chrono::milliseconds limit);

  // One text message, written to the socket at once; false on failure or after `limit`.
  bool write_text(std::string text, std::chrono::milliseconds limit);

  // Waits at most `limit` for the outstanding read (started here when there is none).
  PushReadEvent read(std::chrono::milliseconds limit);

  // True when a ping, pong or close frame arrived since the last call.
  bool take_frame_seen() { return std::exchange(frame_seen_, false); }

  // Our own close frame without a code; waits at most `limit`, a failure is of no concern.
  void close(std::chrono::milliseconds limit);

 private:
  boost::asio::io_context& ioc_;
  boost::beast::websocket::stream<PushTlsStream> ws_;
  boost::beast::flat_buffer buffer_{message_limit + read_buffer};
  std::string outgoing_;
  bool reading_ = false;
  bool read_done_ = false;
  boost::system::error_code read_error_;
  bool frame_seen_ = false;
  bool close_seen_ = false;
};

// The system's TLS client settings and trust store (which SSL_CERT_FILE and SSL_CERT_DIR may
// replace). None when OpenSSL cannot make a context.
std::optional<boost::asio::ssl::context> client_tls_context();

}  // namespace quorvel

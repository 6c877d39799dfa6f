#include "market/push_websocket.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/field.hpp>
#include <memory>

#include "market/push_protocol.h"

namespace quorvel {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Runs the io_context until `done` holds or `limit` has passed; answers `done`.
bool run_until(net::io_context& ioc, const bool& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done) {
    if (ioc.stopped()) ioc.restart();
    // Nothing ran: the deadline passed, or no operation is left that could set `done`.
    if (ioc.run_one_until(deadline) == 0) break;
  }
  return done;
}

// The outcome of one asynchronous operation, shared with its handler: a wait that gives up leaves
// the handler pending, and it must not write into a stack frame that is gone.
struct Completion {
  bool done = false;
  boost::system::error_code error;
};

auto on_completion(const std::shared_ptr<Completion>& completion) {
  return [completion](boost::system::error_code ec, auto&&...) {
    completion->error = ec;
    completion->done = true;
  };
}

// True when the operation finished without error within `limit`.
bool succeeds_within(net::io_context& ioc, const Completion& completion,
                     std::chrono::milliseconds limit) {
  return run_until(ioc, completion.done, limit) && !completion.error;
}

}  // namespace

PushSocket::PushSocket(net::io_context& ioc, ssl::context& tls) : ioc_(ioc), ws_(ioc, tls) {
  buffer_.reserve(read_buffer);
}

bool PushSocket::adopt(UniqueFd fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  const tcp protocol = local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
  boost::system::error_code error;
  beast::get_lowest_layer(ws_).assign(protocol, fd.get(), error);
  if (error) return false;
  fd.release();  // owned by the socket now
  return true;
}

bool PushSocket::handshake(const std::string& host, const PushUpgradeRequest& request,
                           std::chrono::milliseconds limit) {
  auto& tls = ws_.next_layer();
  tls.set_verify_mode(ssl::verify_peer);
  tls.set_verify_callback(ssl::host_name_verification(host));
  boost::system::error_code not_ip;
  net::ip::make_address(host, not_ip);
  // Server names are sent for host names only; an IP address is never one.
  if (not_ip && SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) != 1) return false;

  const auto tls_done = std::make_shared<Completion>();
  tls.async_handshake(ssl::stream_base::client, on_completion(tls_done));
  if (!succeeds_within(ioc_, *tls_done, limit)) return false;

  ws_.read_message_max(message_limit);
  ws_.auto_fragment(false);
  ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& upgrade) {
    upgrade.erase(beast::http::field::user_agent);
    upgrade.set("X-Quorvel-Capabilities", kPushCapabilities);
  }));
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    frame_seen_ = true;
    if (kind == websocket::frame_type::close) close_seen_ = true;
  });

  const auto upgrade_done = std::make_shared<Completion>();
  ws_.async_handshake(request.host, request.target, on_completion(upgrade_done));
  return succeeds_within(ioc_, *upgrade_done, limit);
}

bool PushSocket::write_text(std::string text, std::chrono::milliseconds limit) {
  outgoing_ = std::move(text);  // kept until the next write, as long as the write may run
  const auto written = std::make_shared<Completion>();
  ws_.text(true);
  ws_.async_write(net::buffer(outgoing_), on_completion(written));
  return succeeds_within(ioc_, *written, limit);
}

PushReadEvent PushSocket::read(std::chrono::milliseconds limit) {
  if (!reading_) {
    buffer_.clear();
    read_done_ = false;
    reading_ = true;
    ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
      read_error_ = ec;
      read_done_ = true;
    });
  }
  run_until(ioc_, read_done_, limit);

  PushReadEvent event;
  // A close frame ends the connection at once: its closing handshake need not be waited for.
  if (close_seen_) {
    event.kind = PushReadEvent::Kind::closed;
    if (ws_.reason().code != websocket::close_code::none) event.close_code = ws_.reason().code;
    return event;
  }
  if (!read_done_) return event;
  reading_ = false;
  if (read_error_) {
    event.kind = PushReadEvent::Kind::failed;
    event.error = read_error_;
  } else if (ws_.got_text()) {
    event.kind = PushReadEvent::Kind::text;
    event.text = beast::buffers_to_string(buffer_.data());
  } else {
    event.kind = PushReadEvent::Kind::binary;
  }
  return event;
}

void PushSocket::close(std::chrono::milliseconds limit) {
  const auto closed = std::make_shared<Completion>();
  ws_.async_close(websocket::close_reason(), on_completion(closed));
  run_until(ioc_, closed->done, limit);
}

std::optional<ssl::context> client_tls_context() {
  try {
    ssl::context tls(ssl::context::tls_client);
    boost::system::error_code no_store;
    tls.set_default_verify_paths(no_store);  // without a store every certificate is refused
    return tls;
  } catch (const boost::system::system_error&) {
    return std::nullopt;
  }
}

}  // namespace quorvel

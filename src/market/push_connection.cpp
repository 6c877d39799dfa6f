#include "market/push_connection.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include "auth/tokens.h"
#include "market/diagnostics.h"
#include "market/market_feed.h"
#include "market/market_http.h"
#include "network/io_kind.h"
#include "network/service_client.h"

namespace quorvel {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPushPath = "/connection/websocket";
constexpr std::size_t kMessageLimit = 20 * 1024 * 1024;
constexpr std::size_t kReadBuffer = 128 * 1024;

// Header values may hold visible ASCII, spaces and tabs.
constexpr bool valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}
static_assert(valid_header_value(kPushCapabilities));

// The TLS layer of the push socket. Ending the WebSocket only closes its TCP socket: the attempt
// is over by then, and waiting for the service's TLS shutdown would only delay the end and hide
// the cause of a failed read behind the shutdown's own error.
class PushTlsStream : public ssl::stream<tcp::socket> {
 public:
  using ssl::stream<tcp::socket>::stream;
};

// Found by the WebSocket stream through argument-dependent lookup.
template <class TeardownHandler>
void async_teardown(beast::role_type, PushTlsStream& stream, TeardownHandler&& handler) {
  boost::system::error_code ignored;
  stream.next_layer().close(ignored);
  net::post(stream.get_executor(), beast::bind_front_handler(std::forward<TeardownHandler>(handler),
                                                             boost::system::error_code()));
}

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

// What one read slice of the socket gave.
struct ReadEvent {
  enum class Kind { nothing, text, binary, closed, failed } kind = Kind::nothing;
  std::string text;
  std::optional<std::uint16_t> close_code;  // of a close frame that carried one
  boost::system::error_code error;
};

// The WebSocket over TLS over the adopted TCP socket, with one read kept outstanding.
class PushSocket {
 public:
  PushSocket(net::io_context& ioc, ssl::context& tls) : ioc_(ioc), ws_(ioc, tls) {
    buffer_.reserve(kReadBuffer);
  }

  bool adopt(UniqueFd fd) {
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

  // TLS with the peer's certificate checked for `host` (a name or an IP address), then the
  // upgrade exchange with the capability header. Each step has `limit` to finish.
  bool handshake(const std::string& host, const PushUpgradeRequest& request,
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

    ws_.read_message_max(kMessageLimit);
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

  // One text message, written to the socket at once; false on failure or after `limit`.
  bool write_text(std::string text, std::chrono::milliseconds limit) {
    outgoing_ = std::move(text);  // kept until the next write, as long as the write may run
    const auto written = std::make_shared<Completion>();
    ws_.text(true);
    ws_.async_write(net::buffer(outgoing_), on_completion(written));
    return succeeds_within(ioc_, *written, limit);
  }

  // Waits at most `limit` for the outstanding read (started here when there is none).
  ReadEvent read(std::chrono::milliseconds limit) {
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

    ReadEvent event;
    // A close frame ends the connection at once: its closing handshake need not be waited for.
    if (close_seen_) {
      event.kind = ReadEvent::Kind::closed;
      if (ws_.reason().code != websocket::close_code::none) event.close_code = ws_.reason().code;
      return event;
    }
    if (!read_done_) return event;
    reading_ = false;
    if (read_error_) {
      event.kind = ReadEvent::Kind::failed;
      event.error = read_error_;
    } else if (ws_.got_text()) {
      event.kind = ReadEvent::Kind::text;
      event.text = beast::buffers_to_string(buffer_.data());
    } else {
      event.kind = ReadEvent::Kind::binary;
    }
    return event;
  }

  // True when a ping, pong or close frame arrived since the last call.
  bool take_frame_seen() { return std::exchange(frame_seen_, false); }

  // Our own close frame without a code; waits at most `limit`, a failure is of no concern.
  void close(std::chrono::milliseconds limit) {
    const auto closed = std::make_shared<Completion>();
    ws_.async_close(websocket::close_reason(), on_completion(closed));
    run_until(ioc_, closed->done, limit);
  }

 private:
  net::io_context& ioc_;
  websocket::stream<PushTlsStream> ws_;
  beast::flat_buffer buffer_{kMessageLimit + kReadBuffer};
  std::string outgoing_;
  bool reading_ = false;
  bool read_done_ = false;
  boost::system::error_code read_error_;
  bool frame_seen_ = false;
  bool close_seen_ = false;
};

// The system's TLS client settings and trust store (which SSL_CERT_FILE and SSL_CERT_DIR may
// replace). None when OpenSSL cannot make a context.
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

// Writes, data objects and diagnostics of the session, on the socket and the worker's ledger.
class AttemptOutput final : public PushOutput {
 public:
  AttemptOutput(AttemptEnv& env, const PushDeps& deps, PushSocket& socket)
      : env_(env), deps_(deps), socket_(socket) {}

  bool write(const json& command) override {
    auto text = compact_json(command);
    return text && socket_.write_text(std::move(*text), deps_.timings.write);
  }
  PushEnd emit(const json& data) override { return emit_push_data(env_, data); }
  void log(std::string_view event, const json& details) override {
    if (deps_.diagnostics) deps_.diagnostics(event, details);
  }

 private:
  AttemptEnv& env_;
  const PushDeps& deps_;
  PushSocket& socket_;
};

// Takes every waiting command without waiting for more.
void drain_queue(AttemptEnv& env) {
  for (;;) {
    Received got = env.queue.try_receive();
    if (got.kind != Received::Kind::command) return;
    apply_worker_command(got.command, env.ledger, env.desired_channels, env.recovery_positions);
  }
}

// The connection loop: from the connect command until the attempt ends.
AttemptOutcome run_connection_loop(AttemptEnv& env, const PushDeps& deps, PushSocket& socket,
                                   const std::string& access_token) {
  AttemptOutput out(env, deps, socket);
  PushSession session(env.desired_channels, env.recovery_positions, out, env.attempt_start,
                      env.clock.now());
  if (auto end = session.send_connect(access_token)) return end;

  auto last_frame_at = env.clock.now();
  RenewalState renewal{.due_at = last_frame_at + deps.timings.renewal_interval, .in_flight = {}};
  const RenewalStarter start_renewal = thread_renewal_starter(
      {env.app, env.auth, env.context, env.scope_id, env.stop, std::string()}, deps.renew);
  const auto emit = [&](const json& data) { return emit_push_data(env, data); };

  for (;;) {
    if (env.stop->load()) {
      // A stop must not wait on a service that does not answer the close: one slice at most.
      socket.close(deps.timings.read_slice);
      return std::nullopt;
    }
    drain_queue(env);
    if (session.established()) {
      if (auto end = session.run_subscription_passes()) return end;
      if (auto end = renewal_step(renewal, env.clock.now(), session.client_id(), start_renewal,
                                  emit, deps.timings.renewal_interval)) {
        return end;
      }
    }
    if (heartbeat_expired(last_frame_at, env.clock.now(), deps.timings.heartbeat)) {
      return end_with(push_end::heartbeat);
    }

    const ReadEvent event = socket.read(deps.timings.read_slice);
    const auto now = env.clock.now();
    // Any frame keeps the heartbeat alive; a failed read is no frame.
    const bool frame_arrived =
        event.kind != ReadEvent::Kind::nothing && event.kind != ReadEvent::Kind::failed;
    if (socket.take_frame_seen() || frame_arrived) last_frame_at = now;
    switch (event.kind) {
      case ReadEvent::Kind::nothing:
      case ReadEvent::Kind::binary:
        break;
      case ReadEvent::Kind::text:
        if (auto end = session.handle_text(event.text, now)) return end;
        break;
      case ReadEvent::Kind::closed:
        out.log("socket_close",
                {{"code", event.close_code ? json(*event.close_code) : json(nullptr)}});
        return end_with(push_end::closed);
      case ReadEvent::Kind::failed:
        out.log("socket_read_error", {{"idle_ms", whole_milliseconds(now - last_frame_at)},
                                      {"kind", read_failure_kind(event.error)}});
        return end_with(push_end::read_failed);
    }
  }
}

}  // namespace

std::variant<UrlParts, std::string> check_push_address(std::string_view push_url,
                                                       std::string_view base_url) {
  auto push = parse_url(push_url);
  if (!push) return std::string(push_end::push_url_invalid);
  const auto base = parse_url(base_url);
  if (!base) return std::string(push_end::base_url_invalid);
  const bool follows_rules = push->scheme == "wss" && push->host == base->host && !push->user &&
                             !push->password && !push->query && !push->fragment &&
                             push->path == kPushPath;
  if (!follows_rules) return std::string(push_end::address_rules);
  return std::move(*push);
}

std::optional<PushUpgradeRequest> push_upgrade_request(const UrlParts& url) {
  PushUpgradeRequest request{url.host, url.path};
  if (url.port) request.host += ":" + std::to_string(*url.port);
  if (request.host.empty() || !valid_header_value(request.host)) return std::nullopt;
  for (const char c : request.target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte > 0x7E) return std::nullopt;
  }
  return request;
}

std::string read_failure_kind(const boost::system::error_code& error) {
  if (error == net::error::eof || error == ssl::error::stream_truncated) {
    return "io:UnexpectedEof";
  }
  if (error.category() == make_error_code(websocket::error::closed).category()) {
    // Refusals of the client's own limits and checks are "other"; the rest are violations.
    if (error == websocket::error::message_too_big || error == websocket::error::buffer_overflow ||
        error == websocket::error::bad_frame_payload || error == websocket::error::closed) {
      return "other";
    }
    return "protocol";
  }
  if (error.category() == net::error::get_ssl_category()) return "tls";
  if (error.category() == boost::system::system_category() ||
      error.category() == boost::system::generic_category()) {
    return "io:" + std::string(io_error_kind(error.value()));
  }
  return "other";
}

bool heartbeat_expired(std::chrono::steady_clock::time_point last_frame_at,
                       std::chrono::steady_clock::time_point now, std::chrono::nanoseconds limit) {
  return now - last_frame_at > limit;
}

PushEnd emit_push_data(AttemptEnv& env, const json& data) {
  const auto text = compact_json(data);
  if (!text) return end_with(push_end::emit_failed);
  const auto sequence = env.ledger.reserve(text->size());
  if (!sequence) return end_with(push_end::overloaded);
  if (!emit_market_feed(env.app, env.context, env.scope_id, *sequence, data)) {
    return end_with(push_end::emit_failed);
  }
  return std::nullopt;
}

AttemptOutcome run_push_connection(AttemptEnv& env, const PushDeps& deps) {
  // The access token first: no socket is opened without one.
  const Result<std::string> token = deps.access_token(env.app, env.auth, env.scope_id);
  if (!token) {
    if (deps.diagnostics) deps.diagnostics("access_error", {{"code", token.error().code}});
    if (token.error().code == code::network) return std::string(push_end::token_network);
    return token.error().message;
  }

  // The address rules, checked on every attempt.
  auto address = check_push_address(deps.push_url, deps.base_url);
  if (auto* failure = std::get_if<std::string>(&address)) return std::move(*failure);
  const UrlParts& url = std::get<UrlParts>(address);

  // The TCP socket, direct or through the proxy's tunnel.
  PushSocketOutcome connected = connect_push_socket(deps.push_url, deps.proxy);
  if (auto* failure = std::get_if<std::string>(&connected)) return std::move(*failure);

  // The upgrade request; the capability header is checked when the program is built.
  const auto upgrade = push_upgrade_request(url);
  if (!upgrade) return std::string(push_end::push_url_invalid);

  // TLS and the WebSocket handshake. Declared in this order so the socket goes before the
  // io_context and the TLS context it uses.
  net::io_context ioc(1);
  auto tls = client_tls_context();
  if (!tls) return std::string(push_end::handshake_failed);
  PushSocket socket(ioc, *tls);
  if (!socket.adopt(std::get<UniqueFd>(std::move(connected))) ||
      !socket.handshake(unbracketed(url.host), *upgrade, deps.timings.handshake)) {
    return std::string(push_end::handshake_failed);
  }

  // Reads are bounded by the read slice from here on: the connect command, then the loop.
  return run_connection_loop(env, deps, socket, token.value());
}

// The renewal POST through the market HTTP executor, for the renewal thread's connection.
Result<json> renew_through_executor(const RenewHandover& connection, std::string_view path,
                                    const json& body) {
  return market_request_http(
      production_market_http_env(connection.app, connection.auth, connection.context,
                                 connection.scope_id, connection.stop),
      MarketHttpRequest{.path = std::string(path), .body = body});
}

PushDeps production_push_deps(DiagnosticsWriter diagnostics) {
  return PushDeps{
      .push_url = std::string(PUSH_URL),
      .base_url = std::string(BASE_URL),
      .access_token =
          [](const AppHandle& app, const AuthState& auth, const std::string& scope_id) {
            return refresh_tokens(app, auth, scope_id);
          },
      .renew = renew_through_executor,
      .diagnostics = std::move(diagnostics),
  };
}

PushAttempt push_attempt(PushDeps deps) {
  return [deps = std::move(deps)](AttemptEnv& env) { return run_push_connection(env, deps); };
}

}  // namespace quorvel

/*
 * Runs one push connection attempt of the market worker. It fetches the access token, holds the
 * push address to its rules, opens the socket, performs TLS and the WebSocket upgrade, then reads
 * in bounded slices until the attempt ends with a reason or sees the stop flag. AttemptOutput
 * adapts the socket, the worker's ledger and the diagnostics writer to the PushOutput interface
 * that PushSession writes and emits through. Between reads, the loop drains the worker queue, runs
 * subscription passes and renewals, and checks the heartbeat. Every data object goes through
 * emit_push_data, so a full ledger ends the attempt with the overloaded reason.
 */
#include "market/push_connection.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "auth/tokens.h"
#include "market/diagnostics.h"
#include "market/market_feed.h"
#include "market/market_http.h"
#include "market/push_websocket.h"
#include "network/io_kind.h"
#include "network/service_client.h"
#include "network/text.h"
#include "util/whole_milliseconds.h"

namespace quorvel {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using json = nlohmann::json;

// The only path check_push_address accepts for the push URL.
constexpr std::string_view kPushPath = "/connection/websocket";

// A capability value that text::valid_header_value rejects stops the build, so it never has to be
// checked at runtime before the upgrade.
static_assert(text::valid_header_value(kPushCapabilities));

// Writes, data objects and diagnostics of the session, on the socket and the worker's ledger.
class AttemptOutput final : public PushOutput {
 public:
  AttemptOutput(AttemptEnv& env, const PushDeps& deps, PushSocket& socket)
      : env_(env), deps_(deps), socket_(socket) {}

  // A command that cannot be serialized counts as a failed write, so PushSession ends the attempt
  // with write_failed, the same as a socket write that misses the write timing.
  bool write(const json& command) override {
    auto text = compact_json(command);
    return text && socket_.write_text(std::move(*text), deps_.timings.write);
  }
  // Session emits share emit_push_data with the renewal path, so both are charged to the same
  // ledger.
  PushEnd emit(const json& data) override { return emit_push_data(env_, data); }
  void log(std::string_view event, const json& details) override {
    // PushDeps may carry no writer; logging is then skipped instead of calling an empty
    // std::function.
    if (deps_.diagnostics) deps_.diagnostics(event, details);
  }

 private:
  AttemptEnv& env_;
  const PushDeps& deps_;
  PushSocket& socket_;
};

// Takes every waiting command without waiting for more.
void drain_queue(AttemptEnv& env) {
  // Stops at the first result that is not a command, whether the queue is empty or closed; a
  // closed queue does not end the attempt here.
  for (;;) {
    Received got = env.queue.try_receive();
    if (got.kind != Received::Kind::command) return;
    apply_worker_command(got.command, env.ledger, env.desired_channels, env.recovery_positions);
  }
}

// The connection loop: from the connect command until the attempt ends.
AttemptOutcome run_connection_loop(AttemptEnv& env, const PushDeps& deps, PushSocket& socket,
                                   const std::string& access_token) {
  // connect_started_at is taken just before the connect command is written; it is the base of the
  // "roundTripMs" that is reported later.
  AttemptOutput out(env, deps, socket);
  PushSession session(env.desired_channels, env.recovery_positions, out, env.attempt_start,
                      env.clock.now());
  // A failed connect write ends the attempt before any read.
  if (auto end = session.send_connect(access_token)) return end;

  // The heartbeat counts from the connect command: with the 22 s default, no frame for more than
  // 22 s after it ends the attempt.
  auto last_frame_at = env.clock.now();
  // The first renewal falls one renewal interval after the connect command, with nothing in
  // flight.
  RenewalState renewal{.due_at = last_frame_at + deps.timings.renewal_interval, .in_flight = {}};
  const RenewalStarter start_renewal = thread_renewal_starter(
      {env.app, env.auth, env.context, env.scope_id, env.stop, std::string()}, deps.renew);
  const auto emit = [&](const json& data) { return emit_push_data(env, data); };

  for (;;) {
    // Checked at the top of every cycle, so a stop is seen within about one read slice plus the
    // work done in that cycle.
    if (env.stop->load()) {
      // A stop must not wait on a service that does not answer the close: one slice at most.
      socket.close(deps.timings.read_slice);
      return std::nullopt;
    }
    // Acknowledgements and channel lists that arrived during the last read are applied before the
    // subscription pass, so that pass sees the latest wanted channels.
    drain_queue(env);
    // Subscriptions and renewals wait until the session counts as established; until then, the
    // cycle only reads.
    if (session.established()) {
      if (auto end = session.run_subscription_passes()) return end;
      if (auto end = renewal_step(renewal, env.clock.now(), session.client_id(), start_renewal,
                                  emit, deps.timings.renewal_interval)) {
        return end;
      }
    }
    // Checked before the read so that a silent service ends the attempt even while every read
    // returns nothing.
    if (heartbeat_expired(last_frame_at, env.clock.now(), deps.timings.heartbeat)) {
      return end_with(push_end::heartbeat);
    }

    const PushReadEvent event = socket.read(deps.timings.read_slice);
    const auto now = env.clock.now();
    // Any frame keeps the heartbeat alive; a failed read is no frame.
    const bool frame_arrived =
        event.kind != PushReadEvent::Kind::nothing && event.kind != PushReadEvent::Kind::failed;
    // Either the socket's own record of a frame seen or any returned event other than nothing or
    // failed refreshes the heartbeat.
    if (socket.take_frame_seen() || frame_arrived) last_frame_at = now;
    switch (event.kind) {
      case PushReadEvent::Kind::nothing:
      // Binary frames carry nothing for the session; they only keep the heartbeat alive.
      case PushReadEvent::Kind::binary:
        break;
      case PushReadEvent::Kind::text:
        if (auto end = session.handle_text(event.text, now)) return end;
        break;
      case PushReadEvent::Kind::closed:
        // The close code is logged as null when the close frame carried none.
        out.log("socket_close",
                {{"code", event.close_code ? json(*event.close_code) : json(nullptr)}});
        return end_with(push_end::closed);
      case PushReadEvent::Kind::failed:
        // idle_ms is the time since the last frame, taken before last_frame_at could be refreshed
        // by this failed read.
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

// Example: host "h" with port 8443 gives the Host value "h:8443". A target byte of 0x20 or below
// (control characters, space) or above 0x7E (DEL, non-ASCII) refuses the request. An empty host
// without a port is also refused.
std::optional<PushUpgradeRequest> push_upgrade_request(const UrlParts& url) {
  PushUpgradeRequest request{url.host, url.path};
  if (url.port) request.host += ":" + std::to_string(*url.port);
  if (request.host.empty() || !text::valid_header_value(request.host)) return std::nullopt;
  for (const char c : request.target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte > 0x7E) return std::nullopt;
  }
  return request;
}

std::string read_failure_kind(const boost::system::error_code& error) {
  // End-of-stream and a truncated TLS stream are tested first, before their categories could send
  // them to "other" or "tls".
  if (error == net::error::eof || error == ssl::error::stream_truncated) {
    return "io:UnexpectedEof";
  }
  // The category of websocket::error::closed stands for every Beast WebSocket error.
  if (error.category() == make_error_code(websocket::error::closed).category()) {
    // Refusals of the client's own limits and checks are "other"; the rest are violations.
    if (error == websocket::error::message_too_big || error == websocket::error::buffer_overflow ||
        error == websocket::error::bad_frame_payload || error == websocket::error::closed) {
      return "other";
    }
    return "protocol";
  }
  if (error.category() == net::error::get_ssl_category()) return "tls";
  // OS errors are named by io_error_kind from their raw value, for example "io:" followed by its
  // name for that errno.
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

// The data is serialized first because the ledger is charged its byte size. A refused reservation
// ends the attempt as overloaded, which the worker treats as back-pressure.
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

// Each step returns its own end reason, so a failure before the loop costs no socket, or no TLS
// setup, that it does not need.
AttemptOutcome run_push_connection(AttemptEnv& env, const PushDeps& deps) {
  // The access token first: no socket is opened without one.
  const Result<std::string> token = deps.access_token(env.app, env.auth, env.scope_id);
  if (!token) {
    if (deps.diagnostics) deps.diagnostics("access_error", {{"code", token.error().code}});
    // A network failure maps to a fixed reason; any other token failure passes the service's
    // message on as the end reason.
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
  // A host or target that cannot be sent is reported the same way as an unparsable push URL.
  if (!upgrade) return std::string(push_end::push_url_invalid);

  // TLS and the WebSocket handshake. Declared in this order so the socket goes before the
  // io_context and the TLS context it uses.
  net::io_context ioc(1);
  auto tls = client_tls_context();
  if (!tls) return std::string(push_end::handshake_failed);
  PushSocket socket(ioc, *tls);
  // The string case already returned above, so the variant holds the UniqueFd here; its ownership
  // moves into the socket.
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
  // A fresh market HTTP environment is built from the handover's fields on every renewal call.
  return market_request_http(
      production_market_http_env(connection.app, connection.auth, connection.context,
                                 connection.scope_id, connection.stop),
      MarketHttpRequest{.path = std::string(path), .body = body});
}

// The timings and the proxy lookup keep their defaults from PushDeps (proxy_for).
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

// The dependencies move into the closure once; every attempt the worker makes then uses that same
// copy.
PushAttempt push_attempt(PushDeps deps) {
  return [deps = std::move(deps)](AttemptEnv& env) { return run_push_connection(env, deps); };
}

}  // namespace quorvel

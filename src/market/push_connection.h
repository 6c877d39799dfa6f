// One push connection attempt of the market worker: access token, address rules, the socket from
// connect_push_socket, TLS with host verification, the WebSocket upgrade with the capability
// header, the connect command, then the connection loop until the attempt ends.
//
// The WebSocket runs Boost.Beast's asynchronous operations on an io_context of the attempt, driven
// by the worker thread in bounded slices: one read stays outstanding across cycles, and each cycle
// waits at most the read slice (100 ms) for it, so the stop flag, the worker queue, the
// subscription passes, the renewal and the heartbeat are served between messages.
#pragma once

#include <boost/system/error_code.hpp>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "main/result.h"
#include "market/market_worker.h"
#include "market/push_protocol.h"
#include "market/push_renewal.h"
#include "network/push_socket.h"
#include "network/url.h"

namespace quorvel {

// The push channel's address, fixed when the program is built. It must name BASE_URL's host; it
// is held to that on every attempt, so a mismatched build fails with a fixed message instead of
// connecting elsewhere.
inline constexpr std::string_view PUSH_URL = QUORVEL_PUSH_URL;

struct PushTimings {
  std::chrono::milliseconds read_slice{100};  // longest wait for one message, or the close reply
  std::chrono::milliseconds handshake{3000};  // the TLS handshake, then the upgrade exchange
  std::chrono::milliseconds write{1000};      // one command
  std::chrono::nanoseconds heartbeat{std::chrono::seconds(22)};  // silence that ends the attempt
  std::chrono::nanoseconds renewal_interval{kRenewalInterval};
};

// The access token for the connection's scopeId, refreshed first when it is old.
using AccessTokenSource = std::function<Result<std::string>(
    const AppHandle& app, const AuthState& auth, const std::string& scope_id)>;

struct PushDeps {
  std::string push_url;
  std::string base_url;
  AccessTokenSource access_token;
  RenewPost renew;
  DiagnosticsWriter diagnostics;
  ProxyLookup proxy = proxy_for;
  PushTimings timings{};
};

// PUSH_URL parsed and held to the address rules against BASE_URL: "wss", the same host byte for
// byte (ports are not compared), no user, password, query or fragment, the path
// "/connection/websocket". The end reason when it fails.
std::variant<UrlParts, std::string> check_push_address(std::string_view push_url,
                                                       std::string_view base_url);

// What the upgrade request names: the Host header (host, and the port when the URL has one) and
// the request target. None when either could not be sent as it is.
struct PushUpgradeRequest {
  std::string host;
  std::string target;
};
std::optional<PushUpgradeRequest> push_upgrade_request(const UrlParts& url);

// The "kind" of a failed read for the diagnostics log: "io:<category>", "tls", "protocol" or
// "other".
std::string read_failure_kind(const boost::system::error_code& error);

// True once more than `limit` has passed since the last frame; exactly `limit` is not yet more.
bool heartbeat_expired(std::chrono::steady_clock::time_point last_frame_at,
                       std::chrono::steady_clock::time_point now, std::chrono::nanoseconds limit);

// Charges the data object to the ledger and sends it to the page as a "market-feed" payload.
PushEnd emit_push_data(AttemptEnv& env, const nlohmann::json& data);

// One attempt: the end reason, or none when it saw the stop flag.
AttemptOutcome run_push_connection(AttemptEnv& env, const PushDeps& deps);

// The worker's attempt seam bound to these dependencies.
PushAttempt push_attempt(PushDeps deps);

// The program's dependencies: PUSH_URL and BASE_URL, refresh_tokens for the access token, the
// market HTTP executor for renewals, the system proxy, and `diagnostics` for the log.
PushDeps production_push_deps(DiagnosticsWriter diagnostics);

}  // namespace quorvel

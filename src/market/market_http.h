// market_request_http: the one way the market side talks HTTP. One request for one market
// connection: refuse a stopped connection, get the access token, send once on the shared client,
// map the status, read at most 20 MiB, decode the JSON reply. Each failure on the way, and each
// board reply, writes a diagnostics line with the timings support needs.
//
// Blocking for the whole request: call it from a blocking job or a renewal thread. The stop flag
// is read before anything else and again after the body was read; a stop in between lets the
// request finish and then refuses its result.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "main/app_handle.h"
#include "main/result.h"
#include "market/market_reply.h"
#include "market/market_state.h"
#include "network/http_client.h"

namespace quorvel {

// Decoded body bytes accepted; one byte more refuses the reply.
inline constexpr std::size_t kMarketBodyLimit = 20 * 1024 * 1024;

struct MarketHttpRequest {
  std::string path;                         // starts with "/v1/", appended to the base URL as it is
  std::optional<nlohmann::json> body{};     // present: POST of its compact JSON; absent: GET
  std::optional<std::string> generation{};  // the X-Subscription-Generation header
};

// What a request uses of the outside world. The production pieces are BASE_URL, refresh_tokens
// for the connection's scopeId, service_client and append_diagnostics.
struct MarketHttpEnv {
  std::string base_url;
  std::string context;                      // the connection's, written in the log lines
  std::shared_ptr<std::atomic<bool>> stop;  // the connection's stop flag; never null
  std::function<Result<std::string>()> access_token;
  std::function<Result<std::shared_ptr<HttpClient>>()> client;
  std::function<void(std::string_view event, const nlohmann::json& details)> log;
};

// The reply, decoded into its compact text, or a CommandError (see the status map and
// market_http.cpp's steps).
Result<MarketReply> market_request_http_reply(const MarketHttpEnv& env,
                                              const MarketHttpRequest& request);

// The same as a JSON value (for small replies such as the renewal's).
Result<nlohmann::json> market_request_http(const MarketHttpEnv& env,
                                           const MarketHttpRequest& request);

// The production pieces for one connection: BASE_URL, refresh_tokens for `scope_id`,
// service_client and the diagnostics log of `app`. `app` and `auth` must outlive the result.
MarketHttpEnv production_market_http_env(const AppHandle& app, const AuthState& auth,
                                         std::string context, std::string scope_id,
                                         std::shared_ptr<std::atomic<bool>> stop);

// market_request_http_reply for one market connection with the production pieces. The
// connection's queue is not used.
Result<MarketReply> market_request_http_reply(const AppHandle& app, const AuthState& auth,
                                              const Connection& connection,
                                              const MarketHttpRequest& request);

// --- The pure pieces, one per decision ---

// "renew", "directory", "board" (both board paths) or "other", from the path's start.
std::string_view market_operation_label(std::string_view path);

// The error for a status other than 200: 400 selection, 401 unauthorized, 403 forbidden, 404/501
// on the multi-platform board unsupported, 409 conflict, 429 rate_limited, anything else network.
CommandError market_status_error(int status, std::string_view path);

// "br", "gzip", "deflate" or "identity" when the header is exactly that, "identity" when there
// is none, "other" for any other value.
std::string_view content_encoding_label(const std::optional<std::string>& header);

// The body as one JSON value, or `protocol` "行情服务返回格式无效。". Nesting deeper than 128
// levels is refused as well: such a value could not be written back out without exhausting the
// thread's stack.
Result<nlohmann::json> decode_market_reply(std::string_view body);

// The reply's facts for "board_http": "server_time_ms", "computed_at_ms" and "revision" when
// non-negative integers, "full" when a boolean, "match_count" and "removed_count" as the lengths
// of "matches" and "removed" when arrays; null otherwise.
nlohmann::json board_reply_facts(const nlohmann::json& reply);

}  // namespace quorvel

/*
 * Performs one HTTP request for a market connection and turns its outcome into a MarketReply or a
 * CommandError. market_request_http_reply takes fixed steps: stop check, access token, client,
 * request building, send, transport failure, status, body failure, size and stop check, decode.
 * Several failures and every board reply write one diagnostics line through env.log. The
 * anonymous-namespace helpers gather the facts for those lines, while the public pure functions
 * decide labels, status errors and decoding. production_market_http_env binds the steps to the
 * real token refresh, shared client and log.
 */
#include "market/market_http.h"

#include <chrono>
#include <cstdint>

#include "auth/tokens.h"
#include "market/diagnostics.h"
#include "market/json_depth.h"
#include "market/market_reply.h"
#include "network/service_client.h"
#include "util/whole_milliseconds.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The deepest array or object nesting that decode_market_reply accepts before it parses.
constexpr int kMaxNesting = 128;

// A missing key, a negative integer, a float or any other kind gives null; zero and positive
// integers are kept as they are.
json non_negative_integer(const json& reply, const char* key) {
  const auto found = reply.find(key);
  if (found == reply.end()) return nullptr;
  if (found->is_number_unsigned()) return *found;
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return *found;
  return nullptr;
}

// The element count of an array value, for example 3 for [1,2,3]; a missing key or any other kind
// gives null.
json array_length(const json& reply, const char* key) {
  const auto found = reply.find(key);
  return found != reply.end() && found->is_array() ? json(found->size()) : json(nullptr);
}

// What the reply's head says about its body, for the body and board lines.
struct ReplyFacts {
  json expected_bytes;  // the decoded length when known in advance, else null
  std::string http_version;
  std::string content_encoding;
};

ReplyFacts reply_facts(const HttpReply& reply) {
  ReplyFacts facts;
  const auto encoding = reply.header("Content-Encoding");
  facts.content_encoding = std::string(content_encoding_label(encoding));
  // Content-Length counts the encoded bytes: only an unencoded reply knows its body length.
  const bool unencoded = !encoding || *encoding == "identity";
  facts.expected_bytes =
      reply.content_length && unencoded ? json(*reply.content_length) : json(nullptr);
  facts.http_version = reply.http_version;
  return facts;
}

// The failure behind a body that stopped part-way, as far as the client could tell.
json failure_cause(const TransportFailure& failure) {
  // "body" is true for any failure not flagged as decode. "timeout" also counts an io_kind of
  // "TimedOut" even when the timeout flag is false.
  return {{"body", !failure.decode},
          {"connect", failure.connect},
          {"decode", failure.decode},
          {"io_kind", failure.io_kind},
          {"os_code", failure.os_code ? json(*failure.os_code) : json(nullptr)},
          {"timeout", failure.timeout || failure.io_kind == "TimedOut"}};
}

// The instants of one call, and the line facts that do not depend on the outcome.
struct CallTimes {
  // Both clocks are read when the struct is built at the top of the request. The steady clock
  // measures durations, and the Unix milliseconds date the line.
  Clock::time_point start = Clock::now();
  std::uint64_t started_at_ms = unix_ms_now();
  std::uint64_t auth_ms = 0;
  Clock::time_point sent;
};

}  // namespace

std::string_view market_operation_label(std::string_view path) {
  // Prefixes are tried in order; "/v1/board" also matches "/v1/board-multi", so both board paths
  // are labelled "board".
  if (path.starts_with("/v1/realtime/")) return "renew";
  if (path.starts_with("/v1/events?")) return "directory";
  if (path.starts_with("/v1/board")) return "board";
  return "other";
}

CommandError market_status_error(int status, std::string_view path) {
  switch (status) {
    case 400:
      return errors::selection_invalid.make();
    case 401:
      return errors::session_expired.make();
    case 403:
      return errors::market_forbidden.make();
    case 404:
    case 501:
      // 404 and 501 mean unsupported only on the multi board path; on any other path they fall to
      // market_unavailable, like an unknown status.
      return path.starts_with("/v1/board-multi") ? errors::multi_board_unsupported.make()
                                                 : errors::market_unavailable.make();
    case 409:
      return errors::subscription_changed.make();
    case 429:
      return errors::market_rate_limited.make();
    default:
      return errors::market_unavailable.make();
  }
}

std::string_view content_encoding_label(const std::optional<std::string>& header) {
  if (!header) return "identity";
  // The header must match exactly, so "GZIP" or "gzip, br" gives "other".
  for (std::string_view known : {"br", "gzip", "deflate", "identity"}) {
    if (*header == known) return known;
  }
  return "other";
}

Result<json> decode_market_reply(std::string_view body) {
  // The depth scan runs first, so the recursive parser never sees text nested deeper than 128
  // levels.
  if (!nesting_within(body, kMaxNesting)) return errors::market_reply_invalid;
  // With exceptions off, invalid JSON yields a discarded value instead of throwing, and that value
  // maps to the same error.
  json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return errors::market_reply_invalid;
  return value;
}

json board_reply_facts(const json& reply) {
  const json empty = json::object();
  // A reply that is not an object is read as an empty one, so every fact comes out null.
  const json& source = reply.is_object() ? reply : empty;
  const auto full = source.find("full");
  return {{"server_time_ms", non_negative_integer(source, "server_time_ms")},
          {"computed_at_ms", non_negative_integer(source, "computed_at_ms")},
          {"revision", non_negative_integer(source, "revision")},
          {"full", full != source.end() && full->is_boolean() ? *full : json(nullptr)},
          {"match_count", array_length(source, "matches")},
          {"removed_count", array_length(source, "removed")}};
}

Result<MarketReply> market_request_http_reply(const MarketHttpEnv& env,
                                              const MarketHttpRequest& request) {
  CallTimes times;
  const std::string operation(market_operation_label(request.path));
  // Checked before the token is fetched, so a stopped connection costs no refresh and no network
  // call.
  if (env.stop->load()) return errors::connection_stopped;

  auto token = env.access_token();
  if (!token) {
    env.log("http_access_error", {{"code", token.error().code},
                                  {"context", env.context},
                                  {"elapsed_ms", whole_milliseconds(Clock::now() - times.start)},
                                  {"operation", operation}});
    return std::move(token).error();
  }
  // auth_ms runs from the construction of times to the token's arrival, so any refresh is
  // included.
  times.auth_ms = whole_milliseconds(Clock::now() - times.start);

  auto client = env.client();
  if (!client) return std::move(client).error();

  HttpRequest http;
  http.url = env.base_url + request.path;
  http.body_limit = kMarketBodyLimit;
  http.body_only_for_200 = true;
  http.headers.emplace_back("Authorization", "Bearer " + token.value());
  http.headers.emplace_back("X-Quorvel-Capabilities", "hdgm-jpznq-t5");
  if (request.generation) {
    http.headers.emplace_back("X-Subscription-Generation", *request.generation);
  }
  if (request.body) {
    http.method = "POST";
    http.headers.emplace_back("Content-Type", "application/json");
    // Compact dump with invalid UTF-8 replaced rather than thrown, so a bad string in the body
    // never aborts the request.
    http.body = request.body->dump(-1, ' ', false, json::error_handler_t::replace);
  }

  times.sent = Clock::now();
  const HttpOutcome outcome = client.value()->perform(std::move(http));
  const auto since_sent = [&] { return whole_milliseconds(Clock::now() - times.sent); };

  if (!outcome.reply) {
    // With no reply and no recorded failure, a default TransportFailure supplies the logged flags.
    const TransportFailure failure = outcome.failure.value_or(TransportFailure{});
    env.log("http_error", {{"connect", failure.connect},
                           {"elapsed_ms", since_sent()},
                           {"operation", operation},
                           {"phase", "headers"},
                           {"timeout", failure.timeout}});
    return errors::market_unreachable;
  }
  const HttpReply& reply = *outcome.reply;
  const ReplyFacts facts = reply_facts(reply);

  // Checked before any body failure, so a non-200 reply is reported by its status even when
  // reading stopped part-way.
  if (reply.status != 200) {
    env.log("http_status",
            {{"elapsed_ms", since_sent()}, {"operation", operation}, {"status", reply.status}});
    return market_status_error(reply.status, request.path);
  }

  if (outcome.failure) {
    const TransportFailure& failure = *outcome.failure;
    env.log("http_error", {{"accept_gzip", true},
                           {"body_ms", whole_milliseconds(reply.body_time)},
                           {"bytes", reply.body.size()},
                           {"cause", failure_cause(failure)},
                           {"content_encoding", facts.content_encoding},
                           {"context", env.context},
                           {"elapsed_ms", since_sent()},
                           {"expected_bytes", facts.expected_bytes},
                           {"headers_ms", whole_milliseconds(reply.headers_time)},
                           {"http_version", facts.http_version},
                           {"kind", failure.io_kind},
                           {"operation", operation},
                           {"phase", "body"},
                           {"request_started_at_ms", times.started_at_ms}});
    return errors::market_reply_incomplete;
  }

  // A stop that arrived during the request is caught here: the body was read, but the result is
  // refused with the same error as an oversized body.
  if (reply.body_over_limit || env.stop->load()) return errors::reply_too_large;

  const auto parse_start = Clock::now();
  auto value = decode_market_reply_text(reply.body);
  if (!value) return std::move(value).error();

  if (operation == "board") {
    // The decoded reply's board facts come first, and update() then adds the timing keys,
    // overwriting any key the two share.
    json details = value.value().board_facts;
    details.update(json{{"accept_gzip", true},
                        {"auth_ms", times.auth_ms},
                        {"body_ms", whole_milliseconds(reply.body_time)},
                        {"bytes", reply.body.size()},
                        {"content_encoding", facts.content_encoding},
                        {"context", env.context},
                        {"expected_bytes", facts.expected_bytes},
                        {"headers_ms", whole_milliseconds(reply.headers_time)},
                        {"http_version", facts.http_version},
                        {"prepare_ms", whole_milliseconds(times.sent - times.start)},
                        {"request_started_at_ms", times.started_at_ms}});
    // parse_ms and elapsed_ms are measured last, so they include decoding and building the line;
    // prepare_ms runs from the start to the send, token fetch included.
    details["parse_ms"] = whole_milliseconds(Clock::now() - parse_start);
    details["elapsed_ms"] = whole_milliseconds(Clock::now() - times.start);
    env.log("board_http", details);
  }
  return value;
}

Result<json> market_request_http(const MarketHttpEnv& env, const MarketHttpRequest& request) {
  auto reply = market_request_http_reply(env, request);
  if (!reply) return std::move(reply).error();
  // Parses the reply's text again into a value.
  return json::parse(reply_text(reply.value()));
}

MarketHttpEnv production_market_http_env(const AppHandle& app, const AuthState& auth,
                                         std::string context, std::string scope_id,
                                         std::shared_ptr<std::atomic<bool>> stop) {
  MarketHttpEnv env;
  env.base_url = std::string(BASE_URL);
  env.context = std::move(context);
  env.stop = std::move(stop);
  // Captures app and auth by reference and owns only scope_id, which is why both must outlive the
  // env.
  env.access_token = [&app, &auth, scope_id = std::move(scope_id)] {
    return refresh_tokens(app, auth, scope_id);
  };
  env.client = service_client;
  env.log = [&app](std::string_view event, const json& details) {
    append_diagnostics(app, event, details);
  };
  return env;
}

// Builds a fresh env on every call from the connection's context, scope_id and stop flag.
Result<MarketReply> market_request_http_reply(const AppHandle& app, const AuthState& auth,
                                              const Connection& connection,
                                              const MarketHttpRequest& request) {
  return market_request_http_reply(production_market_http_env(app, auth, connection.context,
                                                              connection.scope_id, connection.stop),
                                   request);
}

}  // namespace quorvel

/*
 * Builds the account service's HTTP request, sends it on the shared client and turns the outcome
 * into JSON or one of the account errors; account_request only chains service_client,
 * account_http_request and account_reply.
 */
#include "network/account_request.h"

#include "network/account_reply.h"
#include "network/service_client.h"

namespace quorvel {

HttpRequest account_http_request(std::string url, std::optional<nlohmann::json> body,
                                 std::optional<std::string> token) {
  HttpRequest request;
  request.url = std::move(url);
  request.body_limit = kAccountBodyLimit;
  // Only a 200 body is ever read: for any other status the client stops at the head, and
  // account_reply never looks past the status for those.
  request.body_only_for_200 = true;
  request.headers.emplace_back("X-Quorvel-Capabilities", "hdgm-jpznq-t5");
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (body) {
    request.method = "POST";
    request.headers.emplace_back("Content-Type", "application/json");
    // Compact output (indent -1); invalid UTF-8 inside strings is replaced instead of making dump
    // throw.
    request.body = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return request;
}

Result<nlohmann::json> account_reply(std::string_view path, const HttpOutcome& outcome) {
  if (!outcome.reply) return errors::account_unreachable;
  const HttpReply& reply = *outcome.reply;
  switch (reply.status) {
    case 200:
      break;
    case 401:
      // The path picks the error: a path ending "login" gives login_rejected, while "/logout" or
      // any other path gives session_expired.
      return path.ends_with("login") ? errors::login_rejected : errors::session_expired;
    case 403:
      return errors::account_forbidden;
    case 429:
      return errors::account_rate_limited;
    default:
      // A revocation the service refuses for good (any other 4xx but 408) is a token it no longer
      // accepts, as a 401 is; retrying it would never succeed.
      if (path.ends_with("logout") && reply.status >= 400 && reply.status < 500 &&
          reply.status != 408) {
        return errors::session_expired;
      }
      return errors::account_unreachable;
  }
  // Checked only after the status, so a 200 whose body broke off part-way or ran past
  // kAccountBodyLimit counts as unreachable, not as bad JSON.
  if (outcome.failure || reply.body_over_limit) return errors::account_unreachable;
  auto value = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return errors::account_reply_invalid;
  return value;
}

Result<nlohmann::json> account_request(std::string_view path, std::optional<nlohmann::json> body,
                                       std::optional<std::string> token) {
  auto client = service_client();
  if (!client) return std::move(client).error();
  auto request = account_http_request(std::string(BASE_URL) + std::string(path), std::move(body),
                                      std::move(token));
  return account_reply(path, client.value()->perform(std::move(request)));
}

}  // namespace quorvel

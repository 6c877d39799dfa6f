// The two halves of an account request around the HTTP exchange, kept apart so that they can be
// used with any client and URL.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "main/result.h"
#include "network/http_client.h"

namespace quorvel {

inline constexpr std::size_t kAccountBodyLimit = 65536;

// GET, or POST of the compact JSON body; the capability header always, Authorization with a token.
HttpRequest account_http_request(std::string url, std::optional<nlohmann::json> body,
                                 std::optional<std::string> token);

// Maps the outcome: the status first (other statuses never look at their body), then the body of
// a 200 reply read whole within the limit and parsed as JSON. A revocation ("logout") refused with
// a 4xx other than 403, 408 and 429 answers `unauthorized`, as a 401 does.
Result<nlohmann::json> account_reply(std::string_view path, const HttpOutcome& outcome);

}  // namespace quorvel

// The one way the account side talks to the account service. Blocking: call it from a blocking
// job, never from a task or the window's thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "main/result.h"

namespace quorvel {

// Sends BASE_URL + path (appended unchanged) on the shared HTTP client: a GET when body is absent,
// else a POST of the body's compact JSON ("Content-Type: application/json"); "Authorization:
// Bearer <token>" when a token is given. Answers the 200 reply's body parsed as one JSON value.
// Failures: the service_client errors; unauthorized / forbidden / rate_limited for 401 / 403 /
// 429; network for any other status, any transport failure or a body over 65,536 bytes; protocol
// for a body that is not JSON.
Result<nlohmann::json> account_request(std::string_view path, std::optional<nlohmann::json> body,
                                       std::optional<std::string> token);

}  // namespace quorvel

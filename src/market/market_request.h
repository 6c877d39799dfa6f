// The page's market requests: seven operations, each checked and turned into one service request
// under "/v1/". Input values go into the path unescaped, so the checks admit only characters
// that need no escaping.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "main/result.h"
#include "market/market_http.h"

namespace quorvel {

// 1 to 19 ASCII digits without a leading zero, or exactly "0".
bool is_decimal_u64(std::string_view text);

// Checks the operation ("directory", "selection", "health", "board", "board_multi", "leads",
// "snapshot", byte for byte) and its input, and builds the request. The first failed check
// answers its `protocol` error; nothing is sent then.
Result<MarketHttpRequest> build_market_request(std::string_view operation,
                                               const nlohmann::json& input);

// Sends one built request; production: market_request_http with the connection's env.
using MarketHttp = std::function<Result<nlohmann::json>(const MarketHttpRequest&)>;

// build_market_request, then `http`. An object reply gets "round_trip_ms": the whole
// milliseconds the request took (a key of that name from the service is replaced); any other
// reply is answered as it is.
Result<nlohmann::json> run_market_request(std::string_view operation, const nlohmann::json& input,
                                          const MarketHttp& http);

// The same with the reply kept as text: production sends the page this text as it is.
using MarketHttpReply = std::function<Result<MarketReply>(const MarketHttpRequest&)>;
Result<std::string> run_market_request_text(std::string_view operation, const nlohmann::json& input,
                                            const MarketHttpReply& http);

}  // namespace quorvel

// The "market-feed" event: everything the market worker and its push connection tell the page.
// Its payload is the compact JSON object {"context","scopeId","sequence","data"} in this order;
// "data" is a generic JSON object, its keys in byte order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "main/app_handle.h"

namespace quorvel {

inline constexpr const char* kMarketFeedEvent = "market-feed";

// Compact JSON text of a message object: what the ledger charges for it. None when the text
// cannot be written (a string that is not UTF-8).
std::optional<std::string> compact_json(const nlohmann::json& data);

// The payload text; none when it cannot be written.
std::optional<std::string> market_feed_payload(const std::string& context,
                                               const std::string& scope_id, std::uint64_t sequence,
                                               const nlohmann::json& data);

// Writes the payload and emits it to the page. False when it could not be sent.
bool emit_market_feed(const AppHandle& app, const std::string& context, const std::string& scope_id,
                      std::uint64_t sequence, const nlohmann::json& data);

}  // namespace quorvel

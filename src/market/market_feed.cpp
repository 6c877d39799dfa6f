/*
 * Builds and sends the page's market-feed payload. compact_json and market_feed_payload turn JSON
 * into text and give none when the library throws while writing. emit_market_feed sends the text
 * through app.events and answers false for a missing event sink, an unwritable payload or a
 * throwing emit.
 */
#include "market/market_feed.h"

namespace quorvel {

std::optional<std::string> compact_json(const nlohmann::json& data) {
  try {
    return data.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> market_feed_payload(const std::string& context,
                                               const std::string& scope_id, std::uint64_t sequence,
                                               const nlohmann::json& data) {
  // Written field by field to keep the envelope's order while "data" keeps its byte order.
  try {
    // Built by hand because a nlohmann::json object keeps its keys sorted, which would put "data"
    // before "scopeId".
    std::string text = R"({"context":)";
    text += nlohmann::json(context).dump();
    text += R"(,"scopeId":)";
    text += nlohmann::json(scope_id).dump();
    text += R"(,"sequence":)";
    // The sequence is written as a plain decimal integer: 42 gives "sequence":42.
    text += std::to_string(sequence);
    text += R"(,"data":)";
    text += data.dump();
    text += '}';
    return text;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool emit_market_feed(const AppHandle& app, const std::string& context, const std::string& scope_id,
                      std::uint64_t sequence, const nlohmann::json& data) {
  if (!app.events) return false;
  auto payload = market_feed_payload(context, scope_id, sequence, data);
  if (!payload) return false;
  try {
    app.events->emit(kMarketFeedEvent, std::move(*payload));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace quorvel

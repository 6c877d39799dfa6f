// What the page may write to the diagnostics log: eleven event names, and details cut down to a
// fixed list of numeric and boolean keys (plus a short "history" of such objects), so the page
// can never fill the log with arbitrary data.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "main/result.h"

namespace quorvel {

// The page's events: "board_check", "board_stale", ..., "clock_interrupted"; byte for byte.
bool is_page_diagnostic_event(std::string_view event);

// A new object holding only the known keys of `details` whose values have the right kind:
// numeric keys with null or a finite number of magnitude at most 2^53 - 1, boolean keys with
// true or false. Not an object: an empty object.
nlohmann::json filter_diagnostic_details(const nlohmann::json& details);

// The checks of market_diagnostic after its context was accepted, and the details it writes:
// the filtered details, "history" (the first 12 entries of the page's array, objects only,
// each filtered) and "context". Fails with `protocol` for an unknown event, then for details
// that are not an object.
Result<nlohmann::json> page_diagnostic_details(std::string_view event,
                                               const nlohmann::json& details,
                                               const std::string& context);

}  // namespace quorvel

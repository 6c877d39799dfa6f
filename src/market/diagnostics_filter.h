// What the page may write to the diagnostics log: eleven event names, and details cut down to a
// fixed list of numeric and boolean keys (plus a short "history" of such objects), so the page
// can never fill the log with arbitrary data.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "main/result.h"

namespace quorvel {

// The page's event names, and the detail keys kept from it: numbers (or null) and booleans. The
// page's own copy of these lists is web/src/feed/diagnosticKeys.json; tests hold the two equal.
inline constexpr std::array<std::string_view, 11> kPageDiagnosticEvents = {
    "board_check",
    "board_stale",
    "board_still_stale",
    "board_recovered",
    "board_unavailable",
    "board_health",
    "board_display_stale",
    "board_display_recovered",
    "board_display_unavailable",
    "board_request_failed",
    "clock_interrupted"};

inline constexpr std::array<std::string_view, 32> kPageNumberKeys = {"wall_now_ms",
                                                                     "market_now_ms",
                                                                     "received_at_ms",
                                                                     "computed_at_ms",
                                                                     "threshold_ms",
                                                                     "received_age_ms",
                                                                     "computed_age_ms",
                                                                     "clock_offset_ms",
                                                                     "clock_sync_at_ms",
                                                                     "clock_sync_server_ms",
                                                                     "clock_round_trip_ms",
                                                                     "clock_best_round_trip_ms",
                                                                     "clock_step_ms",
                                                                     "wake_mono_gap_ms",
                                                                     "wake_wall_gap_ms",
                                                                     "revision",
                                                                     "match_count",
                                                                     "request_seq",
                                                                     "request_started_at_ms",
                                                                     "request_age_ms",
                                                                     "request_due_in_ms",
                                                                     "tick_gap_ms",
                                                                     "live_state",
                                                                     "check_gap_ms",
                                                                     "stall_duration_ms",
                                                                     "request_ms",
                                                                     "apply_ms",
                                                                     "round_trip_ms",
                                                                     "server_time_ms",
                                                                     "server_computed_age_ms",
                                                                     "result",
                                                                     "error_kind"};

inline constexpr std::array<std::string_view, 9> kPageBooleanKeys = {
    "loaded",          "request_busy", "directory_ready", "directory_loaded", "receive_expired",
    "compute_expired", "full",         "changed",         "liji_stale"};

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

#include "market/diagnostics_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace quorvel {
namespace {

constexpr std::array<std::string_view, 11> kPageEvents = {"board_check",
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

constexpr std::array<std::string_view, 32> kNumericKeys = {"wall_now_ms",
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

constexpr std::array<std::string_view, 9> kBooleanKeys = {
    "loaded",          "request_busy", "directory_ready", "directory_loaded", "receive_expired",
    "compute_expired", "full",         "changed",         "liji_stale"};

constexpr std::size_t kHistoryEntries = 12;
constexpr std::int64_t kLargestSafe = 9007199254740991;  // 2^53 - 1

// Null, or a number the page's own arithmetic represents exactly in magnitude.
bool is_loggable_number(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return true;
    case nlohmann::json::value_t::number_unsigned:
      return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kLargestSafe);
    case nlohmann::json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      return number >= -kLargestSafe && number <= kLargestSafe;
    }
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      return std::isfinite(number) && std::fabs(number) <= static_cast<double>(kLargestSafe);
    }
    default:
      return false;
  }
}

template <class Keys, class Accepts>
void copy_keys(const nlohmann::json& from, nlohmann::json& to, const Keys& keys, Accepts accepts) {
  for (std::string_view key : keys) {
    const auto found = from.find(key);
    if (found != from.end() && accepts(*found)) to[std::string(key)] = *found;
  }
}

}  // namespace

bool is_page_diagnostic_event(std::string_view event) {
  return std::find(kPageEvents.begin(), kPageEvents.end(), event) != kPageEvents.end();
}

nlohmann::json filter_diagnostic_details(const nlohmann::json& details) {
  nlohmann::json kept = nlohmann::json::object();
  if (!details.is_object()) return kept;
  copy_keys(details, kept, kNumericKeys, is_loggable_number);
  copy_keys(details, kept, kBooleanKeys, [](const nlohmann::json& v) { return v.is_boolean(); });
  return kept;
}

Result<nlohmann::json> page_diagnostic_details(std::string_view event,
                                               const nlohmann::json& details,
                                               const std::string& context) {
  if (!is_page_diagnostic_event(event)) return errors::diagnostic_event_invalid;
  if (!details.is_object()) return errors::diagnostic_details_invalid;

  nlohmann::json written = filter_diagnostic_details(details);
  if (const auto history = details.find("history");
      history != details.end() && history->is_array()) {
    nlohmann::json entries = nlohmann::json::array();
    const std::size_t looked_at = std::min(history->size(), kHistoryEntries);
    for (std::size_t i = 0; i < looked_at; ++i) {
      const auto& entry = (*history)[i];
      if (entry.is_object()) entries.push_back(filter_diagnostic_details(entry));
    }
    written["history"] = std::move(entries);
  }
  written["context"] = context;
  return written;
}

}  // namespace quorvel

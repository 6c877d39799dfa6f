/*
 * Cuts page-supplied diagnostic details down to the whitelisted keys declared in the header.
 * filter_diagnostic_details copies only listed numeric keys that hold null or an exactly
 * representable number, and listed boolean keys that hold a boolean. page_diagnostic_details first
 * checks the event name, then that the details are an object, then adds a filtered "history" and
 * the connection context.
 */
#include "market/diagnostics_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvel {
namespace {

// Only the first 12 history entries are examined, and a non-object among them is skipped rather
// than replaced, so fewer than 12 may be kept.
constexpr std::size_t kHistoryEntries = 12;
constexpr std::int64_t kLargestSafe = 9007199254740991;  // 2^53 - 1

// Null, or a number the page's own arithmetic represents exactly in magnitude.
bool is_loggable_number(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return true;
    case nlohmann::json::value_t::number_unsigned:
      // An unsigned value above 2^53 - 1, for example 9007199254740992, is refused even though it
      // fits in 64 bits.
      return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kLargestSafe);
    case nlohmann::json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      return number >= -kLargestSafe && number <= kLargestSafe;
    }
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      // NaN and infinities fail isfinite. A float such as 1.5 passes, since only the magnitude is
      // limited and not whether the number is whole.
      return std::isfinite(number) && std::fabs(number) <= static_cast<double>(kLargestSafe);
    }
    default:
      return false;
  }
}

template <class Keys, class Accepts>
void copy_keys(const nlohmann::json& from, nlohmann::json& to, const Keys& keys, Accepts accepts) {
  // A key absent from `from`, or failing `accepts`, is left out entirely and never written as
  // null.
  for (std::string_view key : keys) {
    const auto found = from.find(key);
    if (found != from.end() && accepts(*found)) to[std::string(key)] = *found;
  }
}

}  // namespace

bool is_page_diagnostic_event(std::string_view event) {
  return std::find(kPageDiagnosticEvents.begin(), kPageDiagnosticEvents.end(), event) !=
         kPageDiagnosticEvents.end();
}

nlohmann::json filter_diagnostic_details(const nlohmann::json& details) {
  nlohmann::json kept = nlohmann::json::object();
  if (!details.is_object()) return kept;
  copy_keys(details, kept, kPageNumberKeys, is_loggable_number);
  copy_keys(details, kept, kPageBooleanKeys,
            [](const nlohmann::json& v) { return v.is_boolean(); });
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
    // Written even when the array was empty or held no objects, so an array "history" always
    // yields an array, while a missing or non-array one yields no key.
    written["history"] = std::move(entries);
  }
  // Set last, so a "context" sent by the page can never survive into the line; it is also in
  // neither key list.
  written["context"] = context;
  return written;
}

}  // namespace quorvel

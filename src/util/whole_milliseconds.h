// Durations as whole milliseconds, for logs and reports.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel {

// The whole milliseconds of a duration, rounded down; a negative duration counts as zero.
inline std::uint64_t whole_milliseconds(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace quorvel

/*
 * Issues ascending sequence numbers and keeps a map of unacknowledged ones with their byte
 * charges. reserve refuses at the count or byte limit, and acknowledge releases a whole prefix at
 * once.
 */
#include "market/ack_ledger.h"

namespace quorvel {

std::optional<std::uint64_t> AckLedger::reserve(std::uint64_t size) {
  if (outstanding_.size() >= kMaxOutstanding) return std::nullopt;
  if (size > kMaxBytes - total_) return std::nullopt;  // total + size > limit, without overflow
  ++last_issued_;
  outstanding_.emplace(last_issued_, size);
  total_ += size;
  return last_issued_;
}

std::uint64_t AckLedger::issue_untracked() {
  return ++last_issued_;
}

void AckLedger::acknowledge(std::uint64_t sequence) {
  if (sequence > last_issued_) return;
  const auto end = outstanding_.upper_bound(sequence);
  for (auto it = outstanding_.begin(); it != end; ++it) total_ -= it->second;
  outstanding_.erase(outstanding_.begin(), end);
}

}  // namespace quorvel

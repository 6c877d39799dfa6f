// AckLedger: numbers the "market-feed" payloads of one market connection and bounds what the page
// has not yet acknowledged: at most 256 payloads and 4,194,304 bytes of message data. Used only on
// the market worker thread; acknowledgements reach it through the worker queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace quorvel {

class AckLedger {
 public:
  static constexpr std::size_t kMaxOutstanding = 256;
  static constexpr std::uint64_t kMaxBytes = 4'194'304;

  // The next sequence number, charged `size` bytes; none (and nothing changed) when the entry
  // would pass either limit.
  std::optional<std::uint64_t> reserve(std::uint64_t size);

  // The next sequence number for a message that must reach the page even when the ledger is full:
  // the number is used, nothing is recorded.
  std::uint64_t issue_untracked();

  // Releases every entry up to `sequence`. A number above the last one issued is ignored whole.
  void acknowledge(std::uint64_t sequence);

  std::uint64_t last_issued() const { return last_issued_; }
  std::size_t outstanding() const { return outstanding_.size(); }
  std::uint64_t total_bytes() const { return total_; }

 private:
  std::uint64_t last_issued_ = 0;
  std::map<std::uint64_t, std::uint64_t> outstanding_;  // sequence -> charged bytes
  std::uint64_t total_ = 0;
};

}  // namespace quorvel

/*
 * Reads and replaces the single stored connection under the state's lock, and hands out context
 * numbers.
 */
#include "market/market_state.h"

#include <cstdint>

namespace quorvel {

Result<Connection> current_connection(const MarketState& state, const std::string& context) {
  std::lock_guard guard(state.inner_->lock);
  const auto& worker = state.inner_->worker;
  // A stopped worker is refused even when its context still matches.
  if (!worker || worker->context != context || worker->stop->load()) {
    return errors::connection_stopped;
  }
  return Connection(*worker);
}

void stop_worker(const MarketState& state) {
  std::lock_guard guard(state.inner_->lock);
  auto& worker = state.inner_->worker;
  if (!worker) return;
  worker->stop->store(true);  // before the sender is dropped
  worker.reset();
}

void store_worker(const MarketState& state, MarketWorker worker) {
  std::lock_guard guard(state.inner_->lock);
  auto& stored = state.inner_->worker;
  // The old connection's flag is set before its handles are dropped, as in stop_worker.
  if (stored) stored->stop->store(true);
  stored.reset();
  stored = std::move(worker);
}

std::string next_context() {
  // Shared by every call in the process; fetch_add returns the value before the increment, so the
  // first context is "1".
  static std::atomic<std::uint64_t> counter{1};
  return std::to_string(counter.fetch_add(1));
}

}  // namespace quorvel

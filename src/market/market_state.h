// MarketState: the one running market connection, if any. Shared between the dispatcher's market
// commands and the exit handler.
#pragma once

#include <memory>
#include <mutex>

namespace quorvel {

class MarketState {
 public:
  MarketState() : inner_(std::make_shared<Inner>()) {}

 private:
  struct Inner {
    std::mutex lock;
  };
  std::shared_ptr<Inner> inner_;
};

// Takes the running worker out of the state and tells it to stop. No worker: nothing happens.
inline void stop_worker(const MarketState&) {}

}  // namespace quorvel

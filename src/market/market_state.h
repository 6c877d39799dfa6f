// MarketState: the record of the one current market connection, if any, shared by the market
// commands, the account sign-out and the exit handler. One lock guards it and is held only for
// in-memory steps.
//
// A connection is named by its `context`, the decimal text of a process-wide counter that starts
// at 1 and is never reused. Its `stop` flag, once set, stays set; other threads end a connection
// only through it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "main/result.h"
#include "market/worker_queue.h"

namespace quorvel {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The handles of a market connection: the stored record of the current one, and the copies a
// command or request takes of it (a `Connection`).
struct MarketWorker {
  WorkerSender queue;
  std::string context;
  std::string scope_id;
  StopFlag stop;
};
using Connection = MarketWorker;

class MarketState {
 public:
  MarketState() : inner_(std::make_shared<Inner>()) {}

 private:
  friend Result<Connection> current_connection(const MarketState&, const std::string&);
  friend void stop_worker(const MarketState&);
  friend void store_worker(const MarketState&, MarketWorker);

  struct Inner {
    // A state dropped with a connection in it stops that connection.
    ~Inner() {
      if (worker) worker->stop->store(true);
    }
    std::mutex lock;
    std::optional<MarketWorker> worker;
  };
  std::shared_ptr<Inner> inner_;
};

// Copies of the running connection's handles when `context` names it (byte for byte) and it has
// not been stopped; else `cancelled` "此连接已经停止。".
Result<Connection> current_connection(const MarketState& state, const std::string& context);

// Takes the current connection out of the state and sets its stop flag before its queue sender is
// dropped, so a worker that finds its queue closed has already been told to stop. Does not wait
// for the worker thread. No connection: nothing happens.
void stop_worker(const MarketState& state);

// Makes `worker` the current connection. A connection still stored is stopped as by stop_worker.
void store_worker(const MarketState& state, MarketWorker worker);

// Takes the next connection number ("1", "2", ...) in one atomic step.
std::string next_context();

}  // namespace quorvel

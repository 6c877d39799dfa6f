// The program's handling of the window loop's end: the running market connection is stopped, so
// that its worker ends instead of talking to the service for a window that is gone.
#include "main/program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "market/market_state.h"
#include "market/worker_queue.h"

namespace quorvel {
namespace {

TEST(Program, TheExitEventStopsTheMarketWorker) {
  MarketState market;
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  WorkerQueue queue = make_worker_queue(4);
  store_worker(market, MarketWorker{std::move(queue.sender), "1", "scope", stop});
  const auto on_run_event = run_event_handler(market);
  ASSERT_FALSE(stop->load());

  on_run_event(shell::RunEvent::exit);
  EXPECT_TRUE(stop->load());
  // The connection left the program's own state: its queue is closed and its context is gone.
  EXPECT_EQ(queue.receiver.try_receive().kind, Received::Kind::closed);
  const auto current = current_connection(market, "1");
  ASSERT_FALSE(current);
  EXPECT_EQ(current.error().code, code::cancelled);

  on_run_event(shell::RunEvent::exit);  // no connection left: nothing happens
}

}  // namespace
}  // namespace quorvel

/*
 * Checks that the first market connection a process starts gets context "1". A failed thread start
 * still uses up its number, so the next success is "3".
 */
#include <gtest/gtest.h>

#include "market/market_commands.h"

namespace quorvel {
namespace {

TEST(MarketContext, FirstConnectionOfTheProcessIsOneAndNumbersNeverRepeat) {
  CommandEnv env{std::make_shared<AppHandle>(), AuthState{}, MarketState{}, nullptr};
  std::vector<WorkerSetup> kept;
  int launches = 0;
  const WorkerLauncher launch = [&](WorkerSetup setup) {
    kept.push_back(std::move(setup));
    return ++launches != 2;  // the second thread cannot be started
  };

  EXPECT_EQ(start_market_connection(env, "s", launch).value(), "1");
  EXPECT_EQ(start_market_connection(env, "s", launch).error(),
            errors::connection_state_unavailable.make());
  EXPECT_EQ(start_market_connection(env, "s", launch).value(), "3");
}

}  // namespace
}  // namespace quorvel

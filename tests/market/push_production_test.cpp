// The program's own push dependencies against the local service on the ports this build targets:
// PUSH_URL and BASE_URL, the access token through refresh_tokens from a signed-in session, and
// renewals through the market HTTP executor.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "auth/session.h"
#include "market/local_push_service.h"
#include "market/push_connection.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Set by main before any test runs, and points at a service object that lives until RUN_ALL_TESTS
// returns; the test signs in through it.
testing::LocalPushService* service = nullptr;

// The page's event sink: emit runs on the push worker's thread and records each payload's
// data.type, and wait_for lets the test thread block until a given type has appeared.
class PageRecorder final : public EventEmitter {
 public:
  // The payload must be JSON with a string at data.type; it is recorded under the lock and every
  // waiter is woken to check again.
  void emit(const std::string&, std::string payload) override {
    std::lock_guard guard(lock_);
    types_.push_back(json::parse(payload)["data"]["type"]);
    changed_.notify_all();
  }
  // Returns false if the type has not appeared within 10 s; a type recorded before the call counts
  // at once, because the predicate is checked before any wait.
  bool wait_for(const std::string& type) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(
        guard, 10s, [&] { return std::find(types_.begin(), types_.end(), type) != types_.end(); });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> types_;
};

// Two attempts share one AuthState, ledger and set of maps: the one with the signed-in scope must
// connect and renew, and the one with a different scope must end with the workspace-changed
// reason.
TEST(PushProduction, ConnectsAndRenewsWithTheProgramsPieces) {
  ASSERT_EQ(PUSH_URL, "wss://127.0.0.1:47847/connection/websocket");
  const auto login =
      service->post("/v1/auth/login", {{"username", "demo"}, {"password", "quorvel-demo"}});
  ASSERT_TRUE(login.complete());
  const auto tokens = decode_tokens(json::parse(login.reply->body));
  ASSERT_TRUE(tokens.ok());

  AuthState auth;
  auth.session(auth.lock()) = Session{tokens.value(), auth.now(), false};
  const std::string scope_id = build_auth_view(tokens.value()).scope_id;

  auto page = std::make_shared<PageRecorder>();
  AppHandle app;
  app.events = page;
  std::mutex log_lock;
  std::vector<std::string> events;
  // Only event names are kept; the lock is needed because the worker thread appends while the test
  // reads the list at the end.
  PushDeps deps = production_push_deps([&](std::string_view event, const json&) {
    std::lock_guard guard(log_lock);
    events.emplace_back(event);
  });
  // Shortened so that a renewal, and its "clock" page event, falls well inside wait_for's 10 s.
  deps.timings.renewal_interval = 300ms;

  const std::string context = "9";
  const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  WorkerQueue queue = make_worker_queue(kWorkerQueueCapacity);
  AckLedger ledger;
  RecoveryPositions positions;
  DesiredChannels desired;
  const auto clock = system_worker_clock();
  // Each call runs one attempt on its own thread; scope is captured by value because the inner
  // lambda outlives the argument, while everything else is captured by reference and must outlive
  // the future.
  const auto attempt = [&](const std::string& scope) {
    return std::async(std::launch::async, [&, scope] {
      AttemptEnv env{.app = app,
                     .auth = auth,
                     .context = context,
                     .scope_id = scope,
                     .stop = stop,
                     .queue = queue.receiver,
                     .ledger = ledger,
                     .recovery_positions = positions,
                     .desired_channels = desired,
                     .attempt_start = clock->now(),
                     .clock = *clock};
      return run_push_connection(env, deps);
    });
  };

  auto running = attempt(scope_id);
  EXPECT_TRUE(page->wait_for("connected"));
  EXPECT_TRUE(page->wait_for("clock")) << "a renewal through the market HTTP executor";
  // A stopped attempt must return within 5 s with no end reason.
  stop->store(true);
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(running.get(), std::nullopt);

  // Cleared again so the second attempt is not stopped at once and must end by itself.
  stop->store(false);
  auto other_workspace = attempt(scope_id + "x");
  ASSERT_EQ(other_workspace.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(other_workspace.get(), "账号工作区已经变化。");
  std::lock_guard guard(log_lock);
  EXPECT_EQ(events, (std::vector<std::string>{"connected", "access_error"}));
}

}  // namespace
}  // namespace quorvel

// A service that cannot start throws; the message is printed and the exit status is 1, without
// running any test.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  try {
    quorvel::testing::LocalPushService local({});  // the ports this build targets
    quorvel::service = &local;
    return RUN_ALL_TESTS();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

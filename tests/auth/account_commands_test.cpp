// The account commands as the dispatcher calls them: the frame around the jobs.
#include "auth/account_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "account_fixture.h"
#include "market/market_state.h"
#include "market/worker_queue.h"

namespace quorvel {
namespace {

using testing::FakeAccountService;

// Each test gets a fresh data folder, keyring key store, fake service and clock, wired into the
// environment the commands receive.
class AccountCommandsTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  std::shared_ptr<FakeAccountService> service = std::make_shared<FakeAccountService>();
  testing::FakeClock clock;
  Runtime runtime{1, 2};
  CommandEnv env{std::make_shared<AppHandle>(
                     testing::test_app(temp.path() / "app", testing::test_key_store())),
                 AuthState{service->transport(), clock.clock()}, MarketState{}, &runtime};

  // Calls a command and waits for its one reply.
  template <class Command, class... Args>
  CommandReply call(Command command, Args... args) {
    // The reply callback may run on another thread, so the promise and counter are shared and
    // outlive this call; only the first reply sets the promise, since a second set_value would
    // throw.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    command(env, args..., [promise, replies](CommandReply reply) {
      if ((*replies)++ == 0) promise->set_value(std::move(reply));
    });
    auto reply = promise->get_future().get();
    EXPECT_EQ(replies->load(), 1);
    return reply;
  }
};

TEST_F(AccountCommandsTest, AnswersTheJobsValuesAndErrors) {
  auto login = call(auth_login, std::string("Alice"), std::string("pw"), true);
  EXPECT_TRUE(login.ok);
  // rfind at position 0 checks a prefix: the reply carries the service's spelling "alice", not the
  // typed "Alice".
  EXPECT_EQ(login.json_text.rfind(R"({"user":{"id":"42","username":"alice")", 0), 0u);
  EXPECT_EQ(call(auth_saved_login).json_text, R"({"username":"alice","password":"pw"})");
  EXPECT_EQ(call(auth_protected_check).json_text, R"("rights ok")");
  EXPECT_TRUE(call(auth_validate).ok);
  EXPECT_TRUE(call(auth_restore).ok);
  EXPECT_EQ(call(auth_forget_login).json_text, "null");
  EXPECT_EQ(call(auth_logout).json_text, "null");

  // After logout the same command fails and answers unauthorized.
  auto signed_out = call(auth_validate);
  EXPECT_FALSE(signed_out.ok);
  EXPECT_EQ(signed_out.json_text, R"({"code":"unauthorized","message":"请先登录。"})");
}

TEST_F(AccountCommandsTest, UnknownDataFolderOrKeyStoreIsStorageBeforeAnyJob) {
  // Clearing the data folder, and later dropping the key store, must each turn the commands into a
  // storage answer.
  env.app->data_dir.clear();
  const std::string storage =
      R"({"code":"storage","message":"Windows 登录凭证无法安全保存，请检查本机权限后重试。"})";
  EXPECT_EQ(call(auth_restore).json_text, storage);
  EXPECT_EQ(call(auth_login, std::string("Alice"), std::string("pw"), false).json_text, storage);
  env.app->data_dir = temp.path() / "app";
  env.app->key_store.reset();
  EXPECT_EQ(call(auth_saved_login).json_text, storage);
  // The storage answers came before any request reached the service.
  EXPECT_TRUE(service->calls().empty());
  // The protected check needs neither.
  EXPECT_EQ(call(auth_protected_check).json_text,
            R"({"code":"unauthorized","message":"请先登录。"})");
}

// Signing out ends the market connection before anything else, also when the sign-out then fails.
TEST_F(AccountCommandsTest, LogoutStopsTheMarketWorkerFirst) {
  // With the data folder known logout succeeds, without it logout fails, yet in both cases the
  // worker's stop flag is set and connection "c1" is gone.
  for (const bool folder_known : {true, false}) {
    SCOPED_TRACE(folder_known);
    env.app->data_dir = folder_known ? temp.path() / "app" : std::filesystem::path();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    store_worker(env.market, MarketWorker{make_worker_queue(4).sender, "c1", "scope", stop});
    EXPECT_EQ(call(auth_logout).ok, folder_known);
    EXPECT_TRUE(stop->load());
    EXPECT_FALSE(current_connection(env.market, "c1"));
  }
}

TEST_F(AccountCommandsTest, AJobThatDoesNotRunToItsEndAnswersStorage) {
  // A transport that throws stands for a job cut short; the command still answers once, with
  // storage.
  env.auth = AuthState{[](std::string_view, std::optional<nlohmann::json>,
                          std::optional<std::string>) -> Result<nlohmann::json> {
                         throw std::runtime_error("transport broke");
                       },
                       clock.clock()};
  auto reply = call(auth_login, std::string("Alice"), std::string("pw"), false);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(
      reply.json_text,
      R"({"code":"storage","message":"Windows 登录凭证无法安全保存，请检查本机权限后重试。"})");
}

}  // namespace
}  // namespace quorvel

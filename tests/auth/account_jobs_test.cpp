// The account jobs against an in-memory account service, with the vault sealed by a key in the
// test session's keyring and a hand-moved monotonic clock.
#include "auth/account_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "account_fixture.h"
#include "auth/tokens.h"
#include "auth/vault.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using testing::FakeAccountService;

class AccountJobsTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  std::shared_ptr<KeyStore> keys = testing::test_key_store();
  std::shared_ptr<FakeAccountService> service = std::make_shared<FakeAccountService>();
  testing::FakeClock clock;
  AppHandle app = testing::test_app(temp.path() / "com.quorvel.hedge.preview", keys);
  fs::path identity = identity_file_path(app).value();
  AuthState auth{service->transport(), clock.clock()};
  std::string scope = std::string(BASE_URL) + "|42";

  AccountJob job() { return AccountJob{auth, *keys, identity}; }
  // A new process: nothing in memory, the same files and keyring.
  void restart() { auth = AuthState{service->transport(), clock.clock()}; }

  Result<ordered_json> login(bool remember, const std::string& password = "pw") {
    return login_job(job(), "Alice", password, remember);
  }
  Vault vault() { return read_vault(*keys, identity).value(); }
  std::optional<Session> session() {
    auto held = auth.lock();
    return auth.session(held);
  }
  std::string refresh_token() { return session()->tokens.refresh_token; }
  static std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void block_identity_writes() {
    fs::create_directory(fs::path(identity).replace_extension("pending"));
  }
};

TEST_F(AccountJobsTest, SignInWithRememberAnswersTheViewAndSurvivesARestart) {
  auto view = login(true);
  ASSERT_TRUE(view);
  EXPECT_EQ(view.value().dump(),
            R"({"user":{"id":"42","username":"alice","permissions":["markets"],)"
            R"("sources":["crown","saba"]},"scopeId":")" +
                scope + R"(","environment":"已授权行情服务","recorded":false})");
  EXPECT_EQ(vault().active, refresh_token());
  // The service's spelling of the name is saved, with the typed password.
  EXPECT_EQ(saved_login_job(job()).value().dump(), R"({"username":"alice","password":"pw"})");

  restart();
  auto restored = restore_job(job());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored.value(), view.value());
  ASSERT_TRUE(session());
  EXPECT_TRUE(session()->remembered);
  EXPECT_EQ(vault().active, refresh_token());  // the rotated token is the remembered one
}

TEST_F(AccountJobsTest, SignInWithoutRememberKeepsNothingOnDisk) {
  ASSERT_TRUE(login(true));
  ASSERT_TRUE(login(false));
  EXPECT_EQ(vault().active, std::nullopt);
  EXPECT_TRUE(saved_login_job(job()).value().is_null());

  restart();
  EXPECT_TRUE(restore_job(job()).value().is_null());
}

TEST_F(AccountJobsTest, FailedSignInStillRemovesTheSavedLoginAndEndsTheOldSession) {
  ASSERT_TRUE(login(true));
  const std::string old_token = refresh_token();
  EXPECT_EQ(login(false, "wrong").error(), errors::login_rejected.make());
  EXPECT_FALSE(session());
  EXPECT_TRUE(saved_login_job(job()).value().is_null());
  // The old session's token was revoked before the sign-in was sent.
  auto calls = service->calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "/v1/auth/logout " + old_token);
  EXPECT_EQ(calls.back(), "/v1/auth/login Alice");
  EXPECT_TRUE(vault().pending.empty());
}

TEST_F(AccountJobsTest, RefreshesAfter230SecondsAndNotBefore) {
  ASSERT_TRUE(login(false));
  const std::string first_access = session()->tokens.access_token;
  service->clear_calls();

  clock.advance(230s);
  EXPECT_EQ(refresh_tokens(app, auth, scope).value(), first_access);
  EXPECT_TRUE(service->calls().empty());

  clock.advance(1ms);
  auto fresh = refresh_tokens(app, auth, scope);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.value(), first_access);
  EXPECT_EQ(service->calls().size(), 1u);
  EXPECT_EQ(vault().active, std::nullopt);  // not remembered: stays so after a rotation

  // Another workspace, even by one character, is refused without a request.
  EXPECT_EQ(refresh_tokens(app, auth, scope + " ").error(), errors::workspace_changed.make());
  EXPECT_EQ(refresh_tokens(app, auth, std::string(BASE_URL) + "|4").error(),
            errors::workspace_changed.make());
  EXPECT_EQ(service->calls().size(), 1u);
}

// Callers that find the tokens old at the same moment wait for each other on the account lock:
// the first refreshes, the rest use its new token. The service holds each refresh until another
// one arrives, or for a second: time enough for every caller to reach it if the lock let them.
TEST_F(AccountJobsTest, ConcurrentRefreshesSendOneRequest) {
  ASSERT_TRUE(login(false));
  clock.advance(231s);
  service->clear_calls();
  std::atomic<int> refreshing{0};
  service->during_refresh = [&] {
    ++refreshing;
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (refreshing < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
  };
  std::vector<std::thread> callers;
  std::vector<std::string> tokens(8);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    callers.emplace_back([&, i] {
      auto token = refresh_tokens(app, auth, scope);
      tokens[i] = token ? token.value() : token.error().message;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(service->calls().size(), 1u);
  for (const auto& token : tokens) EXPECT_EQ(token, session()->tokens.access_token);
}

TEST_F(AccountJobsTest, RefusedRefreshKeepsTheSession) {
  ASSERT_TRUE(login(true));
  const std::string token = refresh_token();
  ASSERT_TRUE(revoke_token(auth, token));  // the service forgets it
  clock.advance(231s);
  EXPECT_EQ(refresh_tokens(app, auth, scope).error(), errors::session_expired.make());
  ASSERT_TRUE(session());
  EXPECT_EQ(vault().active, token);
}

TEST_F(AccountJobsTest, FailedVaultWriteAfterRefreshSignsOutAndRevokesTheNewToken) {
  ASSERT_TRUE(login(true));
  block_identity_writes();
  service->clear_calls();
  clock.advance(231s);

  EXPECT_EQ(refresh_tokens(app, auth, scope).error(), errors::storage_failed.make());
  EXPECT_FALSE(session());
  auto calls = service->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rfind("/v1/auth/refresh ", 0), 0u);
  const std::string new_token = FakeAccountService::token_of('r', 2);
  EXPECT_EQ(calls[1], "/v1/auth/logout " + new_token);
  EXPECT_FALSE(service->is_live_refresh(new_token));
  EXPECT_EQ(refresh_tokens(app, auth, scope).error(), errors::not_signed_in.make());
}

TEST_F(AccountJobsTest, UnreadableVaultAfterRefreshSignsOutAndRevokesTheNewToken) {
  ASSERT_TRUE(login(true));
  std::ofstream(identity, std::ios::binary | std::ios::trunc) << "damaged";
  clock.advance(231s);

  EXPECT_EQ(refresh_tokens(app, auth, scope).error(), errors::storage_failed.make());
  EXPECT_FALSE(session());
  const std::string new_token = FakeAccountService::token_of('r', 2);
  EXPECT_EQ(service->calls().back(), "/v1/auth/logout " + new_token);
  EXPECT_FALSE(service->is_live_refresh(new_token));
}

TEST_F(AccountJobsTest, ValidationUpdatesTheUserOrRefreshesWhenOldOrRefused) {
  ASSERT_TRUE(login(true));
  service->clear_calls();

  // At 100 s the identity reply only replaces the user.
  clock.advance(100s);
  service->username = "alice-renamed";
  auto view = validate_job(job());
  ASSERT_TRUE(view);
  EXPECT_EQ(view.value()["user"]["username"], "alice-renamed");
  EXPECT_EQ(service->calls().size(), 1u);

  // Past 240 s a refresh follows even a good identity reply.
  clock.advance(141s);
  const std::string before = refresh_token();
  ASSERT_TRUE(validate_job(job()));
  EXPECT_NE(refresh_token(), before);
  EXPECT_EQ(vault().active, refresh_token());

  // A refused identity request is answered by a refresh; a refused refresh signs out.
  ASSERT_TRUE(revoke_token(auth, refresh_token()));
  service->me_reply = nullptr;
  {
    auto held = auth.lock();
    auth.session(held)->tokens.access_token = std::string(43, 'x');  // unknown to the service
  }
  EXPECT_EQ(validate_job(job()).error(), errors::session_expired.make());
  EXPECT_FALSE(session());
  EXPECT_EQ(vault().active, std::nullopt);
  EXPECT_EQ(validate_job(job()).error(), errors::not_signed_in.make());
}

TEST_F(AccountJobsTest, ValidationKeepsTheSessionOnOtherFailures) {
  ASSERT_TRUE(login(false));
  service->me_reply = nlohmann::json::object();  // no "user"
  EXPECT_EQ(validate_job(job()).error(), errors::account_unreachable.make());
  ASSERT_TRUE(session());

  service->down = true;
  clock.advance(300s);
  EXPECT_EQ(validate_job(job()).error(), errors::account_unreachable.make());
  ASSERT_TRUE(session());
}

TEST_F(AccountJobsTest, TokenRotationDuringTheIdentityRequestWins) {
  ASSERT_TRUE(login(true));
  clock.advance(235s);  // old enough for refresh_tokens, not for validation
  service->me_reply = {
      {"user", {{"id", "42"}, {"username", "stale"}, {"permissions", {}}, {"sources", {}}}}};
  std::string rotated_access;
  service->during_me = [&] { rotated_access = refresh_tokens(app, auth, scope).value(); };

  auto view = validate_job(job());
  service->during_me = nullptr;
  ASSERT_TRUE(view);
  // The identity reply was about the old tokens: the rotated session is answered unchanged.
  EXPECT_EQ(session()->tokens.access_token, rotated_access);
  EXPECT_EQ(view.value()["user"]["username"], "alice");
  EXPECT_EQ(vault().active, refresh_token());
  auto calls = service->calls();
  EXPECT_EQ(calls[calls.size() - 2].rfind("/v1/auth/me ", 0), 0u);
  EXPECT_EQ(calls.back().rfind("/v1/auth/refresh ", 0), 0u);
}

TEST_F(AccountJobsTest, ForgetThenRestartRestoresNothing) {
  ASSERT_TRUE(login(true));
  EXPECT_TRUE(forget_login_job(job()).value().is_null());
  ASSERT_TRUE(session());
  EXPECT_FALSE(session()->remembered);
  EXPECT_TRUE(saved_login_job(job()).value().is_null());
  EXPECT_EQ(protected_check_job(auth).value(), "rights ok");

  // Later rotations keep it forgotten.
  clock.advance(231s);
  ASSERT_TRUE(refresh_tokens(app, auth, scope));
  EXPECT_EQ(vault().active, std::nullopt);

  restart();
  EXPECT_TRUE(restore_job(job()).value().is_null());
  // Signed out, forgetting still rewrites both files.
  EXPECT_TRUE(forget_login_job(job()).value().is_null());
  EXPECT_TRUE(fs::exists(saved_login_path(identity)));
}

TEST_F(AccountJobsTest, LogoutWithTheServiceDownIsPendingAndReplayedAtTheNextSignIn) {
  ASSERT_TRUE(login(true));
  const std::string token = refresh_token();
  service->down = true;
  EXPECT_EQ(logout_job(job()).error(), errors::logout_pending.make());
  EXPECT_FALSE(session());
  EXPECT_EQ(vault().active, std::nullopt);
  EXPECT_EQ(vault().pending, std::vector<std::string>{token});  // once, not twice

  service->down = false;
  service->clear_calls();
  ASSERT_TRUE(login(false));
  auto calls = service->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "/v1/auth/logout " + token);
  EXPECT_EQ(calls[1], "/v1/auth/login Alice");
  EXPECT_TRUE(vault().pending.empty());
}

// A session's token outranks a different remembered one: only the session's is queued, and the
// remembered one is dropped without a revocation of its own.
TEST_F(AccountJobsTest, LogoutQueuesTheSessionTokenAndDropsAnotherRememberedOne) {
  ASSERT_TRUE(login(false));
  const std::string token = refresh_token();
  const std::string remembered = service->issue_refresh();
  ASSERT_TRUE(
      write_vault(*keys, identity, Vault{remembered, {}, std::string(BASE_URL), std::nullopt}));
  service->down = true;

  EXPECT_EQ(logout_job(job()).error(), errors::logout_pending.make());
  EXPECT_FALSE(session());
  EXPECT_EQ(vault().active, std::nullopt);
  EXPECT_EQ(vault().pending, std::vector<std::string>{token});
  EXPECT_TRUE(service->is_live_refresh(remembered));
}

// With nothing pending the replay neither sends nor writes, so a vault that cannot be written
// does not turn a restore with nothing to restore into a failure.
TEST_F(AccountJobsTest, ReplayOfAnEmptyPendingListSendsAndWritesNothing) {
  Vault empty{std::nullopt, {}, std::string(BASE_URL), std::nullopt};
  ASSERT_TRUE(write_vault(*keys, identity, empty));
  const std::string before = file_bytes(identity);
  block_identity_writes();
  service->clear_calls();

  EXPECT_TRUE(submit_pending_logouts(auth, *keys, identity, empty));
  auto restored = restore_job(job());
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_TRUE(restored.value().is_null());
  EXPECT_TRUE(service->calls().empty());
  EXPECT_EQ(file_bytes(identity), before);
}

TEST_F(AccountJobsTest, PendingRevocationsGoNewestFirstAndStopAtAFailure) {
  auto queue = [&](std::vector<std::string> pending) {
    ASSERT_TRUE(
        write_vault(*keys, identity,
                    Vault{std::nullopt, std::move(pending), std::string(BASE_URL), std::nullopt}));
    service->clear_calls();
  };
  auto logouts = [](std::vector<std::string> tokens) {
    for (auto& token : tokens) token = "/v1/auth/logout " + token;
    return tokens;
  };
  std::string a = service->issue_refresh(), b = service->issue_refresh(),
              c = service->issue_refresh();
  queue({a, b, c});
  EXPECT_TRUE(logout_job(job()).value().is_null());
  EXPECT_EQ(service->calls(), logouts({c, b, a}));
  EXPECT_TRUE(vault().pending.empty());

  a = service->issue_refresh(), b = service->issue_refresh(), c = service->issue_refresh();
  queue({a, b, c});
  service->unreachable_revocations = {b};
  EXPECT_EQ(logout_job(job()).error(), errors::logout_pending.make());
  EXPECT_EQ(service->calls(), logouts({c, b}));
  EXPECT_EQ(vault().pending, (std::vector<std::string>{a, b}));

  // A restore replays what is left before anything else.
  service->unreachable_revocations.clear();
  service->clear_calls();
  EXPECT_TRUE(restore_job(job()).value().is_null());
  EXPECT_EQ(service->calls(), logouts({b, a}));
  EXPECT_TRUE(vault().pending.empty());
}

TEST_F(AccountJobsTest, ARevocationAnswered401CountsAsDone) {
  const std::string unknown = FakeAccountService::token_of('z', 1);
  ASSERT_TRUE(write_vault(*keys, identity,
                          Vault{std::nullopt, {unknown}, std::string(BASE_URL), std::nullopt}));
  EXPECT_TRUE(logout_job(job()).value().is_null());
  EXPECT_TRUE(vault().pending.empty());
  EXPECT_TRUE(login(false));
}

// A pending token refused for good must not block every later sign-in; one refused for now stays
// queued and stops the sign-in before it reaches the service.
TEST_F(AccountJobsTest, OnlyAPermanentRefusalTakesARevocationOffTheQueue) {
  struct Case {
    errors::Row refusal;
    bool done;
  };
  const Case cases[] = {
      {errors::session_expired, true},  // 401, and other 4xx but 408 and 429
      {errors::account_forbidden, true},
      {errors::account_rate_limited, false},
      {errors::account_unreachable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.refusal.code));
    const std::string token = service->issue_refresh();
    service->refused_revocations = {{token, c.refusal}};
    ASSERT_TRUE(write_vault(*keys, identity,
                            Vault{std::nullopt, {token}, std::string(BASE_URL), std::nullopt}));
    service->clear_calls();
    const auto signed_in = login(false);
    EXPECT_EQ(signed_in.ok(), c.done);
    const auto calls = service->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "/v1/auth/login Alice"), c.done ? 1 : 0);
    EXPECT_EQ(vault().pending, c.done ? std::vector<std::string>{} : std::vector{token});
    if (!c.done) {
      EXPECT_EQ(signed_in.error(), c.refusal.make());
    }
  }
}

TEST_F(AccountJobsTest, RestoreForgetsARefusedRememberedToken) {
  ASSERT_TRUE(write_vault(
      *keys, identity,
      Vault{FakeAccountService::token_of('z', 1), {}, std::string(BASE_URL), std::nullopt}));
  EXPECT_EQ(restore_job(job()).error(), errors::session_expired.make());
  EXPECT_EQ(vault().active, std::nullopt);
  EXPECT_TRUE(restore_job(job()).value().is_null());

  // Unreachable: the remembered token stays for the next try.
  const std::string live = service->issue_refresh();
  ASSERT_TRUE(write_vault(*keys, identity, Vault{live, {}, std::string(BASE_URL), std::nullopt}));
  service->down = true;
  EXPECT_EQ(restore_job(job()).error(), errors::account_unreachable.make());
  EXPECT_EQ(vault().active, live);
}

TEST_F(AccountJobsTest, TokensGivenUpAfterALaterFailureAreQueuedNotDropped) {
  // Sign-in without remember whose saved-login file cannot be rewritten: the old session's
  // token still goes to "pending".
  ASSERT_TRUE(login(true));
  const std::string old_token = refresh_token();
  fs::create_directory(fs::path(saved_login_path(identity)).replace_extension("pending"));
  EXPECT_EQ(login(false).error(), errors::storage_failed.make());
  EXPECT_FALSE(session());
  EXPECT_EQ(vault().pending, std::vector<std::string>{old_token});
  EXPECT_EQ(vault().active, std::nullopt);

  // Sign-in with remember whose login cannot be saved, with the service not reachable for the
  // revocation of the new token: that token goes to "pending" too.
  const std::string new_token = FakeAccountService::token_of('r', 2);
  service->unreachable_revocations = {new_token};
  EXPECT_EQ(login(true).error(), errors::storage_failed.make());
  EXPECT_FALSE(session());
  EXPECT_EQ(vault().pending, std::vector<std::string>{new_token});
  EXPECT_TRUE(service->is_live_refresh(new_token));
}

TEST_F(AccountJobsTest, LogoutOfAnUnreadableVaultRevokesTheSessionTokenAtOnce) {
  ASSERT_TRUE(login(false));
  const std::string token = refresh_token();
  std::ofstream(identity, std::ios::binary | std::ios::trunc) << "damaged";
  EXPECT_EQ(logout_job(job()).error(), errors::storage_failed.make());
  EXPECT_FALSE(session());
  EXPECT_FALSE(service->is_live_refresh(token));
}

// A vault that cannot be written before the replay is the answer itself, whatever there was to
// revoke: the process is signed out, nothing is sent and the file keeps its bytes, so a
// remembered token is still its "active" value.
TEST_F(AccountJobsTest, LogoutWhoseVaultCannotBeWrittenAnswersStorageAndLeavesTheFile) {
  struct Case {
    const char* name;
    bool signed_in;
    std::optional<std::string> remembered;
  };
  const std::string remembered = FakeAccountService::token_of('z', 1);
  const Case cases[] = {
      {"a session to revoke", true, std::nullopt},
      {"a remembered token to revoke", false, remembered},
      {"nothing to revoke", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(identity.parent_path());
    if (c.signed_in) {
      ASSERT_TRUE(login(false));
    }
    ASSERT_TRUE(
        write_vault(*keys, identity, Vault{c.remembered, {}, std::string(BASE_URL), std::nullopt}));
    const std::string before = file_bytes(identity);
    block_identity_writes();
    service->clear_calls();

    const auto answer = logout_job(job());
    if (answer.ok()) {
      ADD_FAILURE() << "answered " << answer.value().dump();
    } else {
      EXPECT_EQ(answer.error(), errors::storage_failed.make());
    }
    EXPECT_FALSE(session());
    EXPECT_TRUE(service->calls().empty());
    EXPECT_EQ(file_bytes(identity), before);
    EXPECT_EQ(vault().active, c.remembered);
  }
}

TEST_F(AccountJobsTest, ProtectedCheckAnswersTheServiceTextOrTheDefault) {
  EXPECT_EQ(protected_check_job(auth).error(), errors::not_signed_in.make());
  ASSERT_TRUE(login(false));
  clock.advance(1h);  // no refresh is attempted, whatever the age
  EXPECT_EQ(protected_check_job(auth).value(), "rights ok");
  EXPECT_EQ(service->calls().back().rfind("/v1/protected-check ", 0), 0u);

  // Without a text under "data" the program's own text is answered.
  for (const auto& reply : {nlohmann::json::object(), nlohmann::json{{"data", 5}},
                            nlohmann::json{{"data", nullptr}}, nlohmann::json::array({"x"})}) {
    SCOPED_TRACE(reply.dump());
    service->protected_reply = reply;
    EXPECT_EQ(protected_check_job(auth).value(), "权限已验证。");
  }
}

TEST_F(AccountJobsTest, LogoutWithNothingToRevokeSendsNothing) {
  ASSERT_TRUE(write_vault(*keys, identity, Vault{}));
  const std::string before = file_bytes(identity);
  EXPECT_TRUE(logout_job(job()).value().is_null());
  EXPECT_TRUE(service->calls().empty());
  // Written all the same: every write seals the vault with a fresh nonce.
  EXPECT_NE(file_bytes(identity), before);
  const Vault written = vault();
  EXPECT_FALSE(written.active);
  EXPECT_TRUE(written.pending.empty());
}

}  // namespace
}  // namespace quorvel

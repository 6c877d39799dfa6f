// Test helpers for the account code: a throwaway data folder, a key store in the real keyring,
// a fake monotonic clock and an in-memory account service.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "main/app_handle.h"
#include "main/command_error.h"
#include "platform/key_stores.h"

namespace quorvel {

inline void PrintTo(const CommandError& error, std::ostream* out) {
  *out << error.code << " " << error.message;
}

}  // namespace quorvel

namespace quorvel::testing {

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-auth.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A key store in the session's keyring under a name no other test uses.
inline std::shared_ptr<KeyStore> test_key_store() {
  static std::atomic<int> counter{0};
  return std::make_shared<SecretKeyStore>("quorvel-test-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(counter++));
}

// An application handle with only what the account code uses.
inline AppHandle test_app(std::filesystem::path data_dir, std::shared_ptr<KeyStore> keys) {
  AppHandle app;
  app.data_dir = std::move(data_dir);
  app.key_store = std::move(keys);
  return app;
}

// A monotonic clock moved by hand.
class FakeClock {
 public:
  MonotonicClock clock() const {
    return [ms = ms_] {
      return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) +
             std::chrono::milliseconds(ms->load());
    };
  }
  void advance(std::chrono::milliseconds by) { *ms_ += by.count(); }

 private:
  std::shared_ptr<std::atomic<long long>> ms_ = std::make_shared<std::atomic<long long>>(0);
};

// An account service in memory: issues 43-byte tokens, rotates refresh tokens, revokes them, and
// records every call as "<path> <token or refreshToken>".
class FakeAccountService : public std::enable_shared_from_this<FakeAccountService> {
 public:
  bool down = false;                                       // every call: network
  std::set<std::string> unreachable_revocations;           // these logouts fail with network
  std::map<std::string, errors::Row> refused_revocations;  // these logouts fail with the row
  std::string username = "alice";  // the service's spelling of the user name
  std::string user_id = "42";
  std::function<void()> during_me;       // runs while /v1/auth/me is being answered
  std::function<void()> during_refresh;  // runs while /v1/auth/refresh is being answered
  nlohmann::json me_reply;               // null: {"user": the current user}
  nlohmann::json protected_reply = {{"data", "rights ok"}};  // the protected check's answer

  AccountTransport transport() {
    return [self = shared_from_this()](std::string_view path, std::optional<nlohmann::json> body,
                                       std::optional<std::string> token) {
      return self->handle(std::string(path), std::move(body), std::move(token));
    };
  }

  std::vector<std::string> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard guard(lock_);
    calls_.clear();
  }
  bool is_live_refresh(const std::string& token) {
    std::lock_guard guard(lock_);
    return live_refresh_.count(token) > 0;
  }
  // Makes a refresh token the service accepts, as if issued earlier.
  std::string issue_refresh() {
    std::lock_guard guard(lock_);
    return issue_locked()["refreshToken"];
  }
  static std::string token_of(char kind, int n) {
    std::string text = std::string(1, kind) + std::to_string(n);
    return text + std::string(43 - text.size(), '.');
  }

 private:
  nlohmann::json user_json() const {
    return {{"id", user_id},
            {"username", username},
            {"permissions", {"markets"}},
            {"sources", {"crown", "saba"}}};
  }
  nlohmann::json issue_locked() {
    ++issued_;
    auto access = token_of('a', issued_);
    auto refresh = token_of('r', issued_);
    live_access_.insert(access);
    live_refresh_.insert(refresh);
    return {{"user", user_json()}, {"accessToken", access}, {"refreshToken", refresh}};
  }

  Result<nlohmann::json> handle(const std::string& path, std::optional<nlohmann::json> body,
                                std::optional<std::string> token) {
    std::unique_lock guard(lock_);
    std::string detail = token.value_or("");
    if (body && body->contains("refreshToken")) detail = (*body)["refreshToken"];
    if (body && body->contains("username")) detail = (*body)["username"];
    calls_.push_back(path + " " + detail);
    if (down) return errors::account_unreachable;

    if (path == "/v1/auth/login") {
      if ((*body)["password"] != "pw") return errors::login_rejected;
      return issue_locked();
    }
    if (path == "/v1/auth/refresh") {
      if (during_refresh) {
        auto hook = during_refresh;
        guard.unlock();
        hook();
        guard.lock();
      }
      if (!live_refresh_.erase(detail)) return errors::session_expired;
      return issue_locked();
    }
    if (path == "/v1/auth/logout") {
      if (unreachable_revocations.count(detail)) return errors::account_unreachable;
      if (auto refused = refused_revocations.find(detail); refused != refused_revocations.end())
        return refused->second;
      if (!live_refresh_.erase(detail)) return errors::session_expired;
      return nlohmann::json::object();
    }
    if (!live_access_.count(detail)) return errors::session_expired;
    if (path == "/v1/auth/me") {
      auto reply = me_reply.is_null() ? nlohmann::json{{"user", user_json()}} : me_reply;
      if (during_me) {
        auto hook = during_me;
        guard.unlock();
        hook();
      }
      return reply;
    }
    if (path == "/v1/protected-check") return protected_reply;
    return errors::account_unreachable;
  }

  std::mutex lock_;
  std::vector<std::string> calls_;
  std::set<std::string> live_access_;
  std::set<std::string> live_refresh_;
  int issued_ = 0;
};

}  // namespace quorvel::testing

// AuthState: the process's one signed-in session, shared by every account job and the market
// code that needs an access token. Empty means signed out. Its mutex is the account lock.
//
// The state also carries the two seams of the account code: the call to the account service
// and the monotonic clock that dates tokens. Production uses the real ones; tests pass fakes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session.h"
#include "main/result.h"

namespace quorvel {

// One request to the account service: path, optional body (POST) and optional bearer token.
using AccountTransport = std::function<Result<nlohmann::json>(
    std::string_view path, std::optional<nlohmann::json> body, std::optional<std::string> token)>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

class AuthState {
 public:
  AuthState();  // the real account service and std::chrono::steady_clock
  AuthState(AccountTransport transport, MonotonicClock clock);

  // Takes the account lock.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(inner_->lock); }
  // The session; only while `held` owns the account lock.
  std::optional<Session>& session(const std::unique_lock<std::mutex>& held) const;

  Result<nlohmann::json> request(std::string_view path, std::optional<nlohmann::json> body,
                                 std::optional<std::string> token) const;
  std::chrono::steady_clock::time_point now() const { return inner_->clock(); }

 private:
  struct Inner {
    std::mutex lock;
    std::optional<Session> session;  // empty: signed out
    AccountTransport transport;
    MonotonicClock clock;
  };
  std::shared_ptr<Inner> inner_;
};

}  // namespace quorvel

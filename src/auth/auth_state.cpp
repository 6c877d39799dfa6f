#include "auth/auth_state.h"

#include <cassert>

namespace quorvel {
namespace {

// Until the shared HTTP client is part of this build every service call fails as unreachable.
Result<nlohmann::json> unreachable(std::string_view, std::optional<nlohmann::json>,
                                   std::optional<std::string>) {
  return errors::account_unreachable;
}

}  // namespace

AuthState::AuthState() : AuthState(unreachable, [] { return std::chrono::steady_clock::now(); }) {}

AuthState::AuthState(AccountTransport transport, MonotonicClock clock)
    : inner_(std::make_shared<Inner>()) {
  inner_->transport = std::move(transport);
  inner_->clock = std::move(clock);
}

std::optional<Session>& AuthState::session(const std::unique_lock<std::mutex>& held) const {
  assert(held.owns_lock() && held.mutex() == &inner_->lock);
  (void)held;
  return inner_->session;
}

Result<nlohmann::json> AuthState::request(std::string_view path, std::optional<nlohmann::json> body,
                                          std::optional<std::string> token) const {
  return inner_->transport(path, std::move(body), std::move(token));
}

}  // namespace quorvel

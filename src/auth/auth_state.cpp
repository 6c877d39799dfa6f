/*
 * Keeps the lock, session, transport and clock in one shared Inner, so every copy of an AuthState,
 * such as the one inside each AccountJob, sees the same session and locks the same mutex.
 */
#include "auth/auth_state.h"

#include <cassert>

#include "network/account_request.h"

namespace quorvel {

AuthState::AuthState()
    : AuthState(account_request, [] { return std::chrono::steady_clock::now(); }) {}

AuthState::AuthState(AccountTransport transport, MonotonicClock clock)
    : inner_(std::make_shared<Inner>()) {
  inner_->transport = std::move(transport);
  inner_->clock = std::move(clock);
}

std::optional<Session>& AuthState::session(const std::unique_lock<std::mutex>& held) const {
  // The check is compiled out under NDEBUG; the cast keeps the parameter used then.
  assert(held.owns_lock() && held.mutex() == &inner_->lock);
  (void)held;
  return inner_->session;
}

Result<nlohmann::json> AuthState::request(std::string_view path, std::optional<nlohmann::json> body,
                                          std::optional<std::string> token) const {
  return inner_->transport(path, std::move(body), std::move(token));
}

}  // namespace quorvel

// The work of the seven account commands, each run as one blocking job. Every job holds the
// account lock for its whole run, service calls and file writes included; only `validate_job`
// lets it go, around its /v1/auth/me request. Each answers the command's JSON value or error.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/auth_state.h"
#include "auth/key_store.h"
#include "main/result.h"

namespace quorvel {

struct AccountJob {
  AuthState auth;
  KeyStore& keys;
  std::filesystem::path identity_path;
};

// Ends any held session (its token queued for revocation), replays pending revocations, signs in
// and answers the AuthView. With `remember` the login and the refresh token are kept on disk.
Result<nlohmann::ordered_json> login_job(const AccountJob& job, const std::string& username,
                                         const std::string& password, bool remember);
// Replays pending revocations, then refreshes the held session or the remembered token. Null when
// there is nothing to restore.
Result<nlohmann::ordered_json> restore_job(const AccountJob& job);
// Asks /v1/auth/me who the session belongs to; refreshes tokens older than 240 s or refused.
Result<nlohmann::ordered_json> validate_job(const AccountJob& job);
// Signs out at once, queues the refresh token and replays the queue. Null, or `logout_pending`.
Result<nlohmann::ordered_json> logout_job(const AccountJob& job);
// {"username", "password"} of the saved-login file, or null.
Result<nlohmann::ordered_json> saved_login_job(const AccountJob& job);
// Removes the saved login and the remembered token; the session stays, no longer remembered.
Result<nlohmann::ordered_json> forget_login_job(const AccountJob& job);
// The service's rights text for the session's current access token (no refresh).
Result<nlohmann::ordered_json> protected_check_job(const AuthState& auth);

// Tokens older than this are refreshed by `validate_job` (exactly 240 s is still fresh).
inline constexpr std::chrono::seconds validate_refresh_after{240};

}  // namespace quorvel

// Token bookkeeping shared by the account commands and the market code: recording a new refresh
// token in the identity vault, the rotation after a refresh, `refresh_tokens`, and revocation of
// refresh tokens the client gives up (sent at once, or queued in the vault's "pending" list).
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/auth_state.h"
#include "auth/key_store.h"
#include "auth/vault.h"
#include "main/app_handle.h"
#include "main/result.h"

namespace quorvel {

// `refresh_tokens` exchanges tokens older than this (exactly 230 s is still fresh).
inline constexpr std::chrono::seconds refresh_after{230};

// POST /v1/auth/logout for one refresh token.
Result<void> revoke_token(const AuthState& auth, const std::string& refresh_token);

// Sends the vault's "pending" revocations newest first. Each confirmed one leaves the list and the
// vault is written; so does one the service refuses for good (`unauthorized`: 401 or another
// permanent 4xx; `forbidden`: 403), since no retry could ever pass. The first other failure stops
// the replay and is answered.
Result<void> submit_pending_logouts(const AuthState& auth, KeyStore& keys,
                                    const std::filesystem::path& identity_path, Vault& vault);

// Sets "active" to the token (remembered) or null and writes the vault. When the write fails the
// token is revoked at once, so that it is not left valid and unrecorded, and the error answered.
Result<void> record_session_token(const AuthState& auth, KeyStore& keys,
                                  const std::filesystem::path& identity_path, Vault& vault,
                                  const std::string& refresh_token, bool remembered);

// After a successful /v1/auth/refresh: decodes the reply (unreadable: session unchanged), empties
// the session, records the new refresh token in `vault` (or, when null, in the vault loaded now)
// and stores the new session with `remembered`. A failure to record signs out and revokes the new
// token.
Result<void> rotate_tokens(const AuthState& auth, const std::unique_lock<std::mutex>& held,
                           KeyStore& keys, const std::filesystem::path& identity_path,
                           const nlohmann::json& reply, Vault* vault, bool remembered);

// The current access token for a market connection of `scope_id`, refreshed first when the tokens
// are older than 230 s. Holds the account lock throughout. Never signs out on a refused refresh.
Result<std::string> refresh_tokens(const AppHandle& app, const AuthState& auth,
                                   std::string_view scope_id);

}  // namespace quorvel

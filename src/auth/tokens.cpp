#include "auth/tokens.h"

namespace quorvel {

Result<void> revoke_token(const AuthState& auth, const std::string& refresh_token) {
  auto reply = auth.request("/v1/auth/logout", nlohmann::json{{"refreshToken", refresh_token}},
                            std::nullopt);
  if (reply) return {};
  return std::move(reply).error();
}

namespace {

// The service will never accept this token again: its revocation is as good as done. Anything
// else (unreachable, busy, rate limited) may pass later and keeps the token queued.
bool refused_for_good(const CommandError& error) {
  return error.code == code::unauthorized || error.code == code::forbidden;
}

}  // namespace

Result<void> submit_pending_logouts(const AuthState& auth, KeyStore& keys,
                                    const std::filesystem::path& identity_path, Vault& vault) {
  while (!vault.pending.empty()) {
    auto revoked = revoke_token(auth, vault.pending.back());
    if (!revoked && !refused_for_good(revoked.error())) return revoked;
    vault.pending.pop_back();
    auto written = write_vault(keys, identity_path, vault);
    if (!written) return written;
  }
  return {};
}

Result<void> record_session_token(const AuthState& auth, KeyStore& keys,
                                  const std::filesystem::path& identity_path, Vault& vault,
                                  const std::string& refresh_token, bool remembered) {
  vault.active = remembered ? std::optional<std::string>(refresh_token) : std::nullopt;
  auto written = write_vault(keys, identity_path, vault);
  if (!written) (void)revoke_token(auth, refresh_token);
  return written;
}

Result<void> rotate_tokens(const AuthState& auth, const std::unique_lock<std::mutex>& held,
                           KeyStore& keys, const std::filesystem::path& identity_path,
                           const nlohmann::json& reply, Vault* vault, bool remembered) {
  auto tokens = decode_tokens(reply);
  if (!tokens) return std::move(tokens).error();

  auto& session = auth.session(held);
  session.reset();  // the service has already replaced the old refresh token

  Vault loaded;
  if (vault == nullptr) {
    auto read = load_vault(keys, identity_path);
    if (!read) {
      // The new token cannot be recorded: revoke it rather than leave it valid.
      (void)revoke_token(auth, tokens.value().refresh_token);
      return std::move(read).error();
    }
    loaded = std::move(read).value();
    vault = &loaded;
  }
  auto recorded = record_session_token(auth, keys, identity_path, *vault,
                                       tokens.value().refresh_token, remembered);
  if (!recorded) return recorded;

  session = Session{std::move(tokens).value(), auth.now(), remembered};
  return {};
}

Result<std::string> refresh_tokens(const AppHandle& app, const AuthState& auth,
                                   std::string_view scope_id) {
  auto held = auth.lock();
  auto& session = auth.session(held);
  if (!session) return errors::not_signed_in;
  if (build_auth_view(session->tokens).scope_id != scope_id) return errors::workspace_changed;

  if (auth.now() - session->obtained_at > refresh_after) {
    // Resolved before the exchange: a new token that could not be recorded would be wasted.
    auto path = identity_file_path(app);
    if (!path) return std::move(path).error();
    if (!app.key_store) return errors::storage_failed;

    auto reply =
        auth.request("/v1/auth/refresh",
                     nlohmann::json{{"refreshToken", session->tokens.refresh_token}}, std::nullopt);
    if (!reply) return std::move(reply).error();
    auto rotated = rotate_tokens(auth, held, *app.key_store, path.value(), reply.value(), nullptr,
                                 session->remembered);
    if (!rotated) return std::move(rotated).error();
  }
  return session->tokens.access_token;
}

}  // namespace quorvel

/*
 * Carries out the account commands against the one shared session and the sealed identity vault on
 * disk. Each job takes the account lock first and keeps it while it loads the vault, calls the
 * account service and writes files, so jobs never interleave; validate_job alone releases it
 * around its identity request. Refresh tokens the client gives up go into the vault's pending
 * list, which is written before submit_pending_logouts replays it, so a revocation that fails now
 * is retried by a later job. New tokens reach the session only after record_session_token has
 * written the vault.
 */
#include "auth/account_jobs.h"

#include <sys/stat.h>

#include "auth/tokens.h"
#include "auth/vault.h"

namespace quorvel {
namespace {

using nlohmann::ordered_json;

// The page-facing view, rebuilt from the session's tokens on every call.
ordered_json view_of(const Session& session) {
  return serialize_auth_view(build_auth_view(session.tokens));
}

nlohmann::json refresh_body(const std::string& refresh_token) {
  return nlohmann::json{{"refreshToken", refresh_token}};
}

// Keeps a token the client gives up in "pending" so that a later replay revokes it.
void queue_revocation(const AccountJob& job, Vault& vault, const std::string& refresh_token) {
  // The write result is dropped because this runs on paths that are already answering an earlier
  // error, and that error is the one kept.
  vault.pending.push_back(refresh_token);
  (void)write_vault(job.keys, job.identity_path, vault);
}

// Refresh refused: the remembered token is dead, so sign out and forget it on disk.
Result<ordered_json> forget_refused_session(const AccountJob& job,
                                            const std::unique_lock<std::mutex>& held, Vault& vault,
                                            CommandError refused) {
  // Both the in-memory session and the remembered token go, so a later restore has nothing left to
  // retry. The caller's refusal is answered unless the vault write fails, whose error then wins.
  job.auth.session(held).reset();
  vault.active.reset();
  auto written = write_vault(job.keys, job.identity_path, vault);
  if (!written) return std::move(written).error();
  return refused;
}

}  // namespace

Result<ordered_json> login_job(const AccountJob& job, const std::string& username,
                               const std::string& password, bool remember) {
  auto held = job.auth.lock();
  auto& session = job.auth.session(held);
  auto loaded = load_vault(job.keys, job.identity_path);
  if (!loaded) return std::move(loaded).error();
  Vault vault = std::move(loaded).value();

  // The old session ends here, whatever follows; its refresh token is given up.
  std::optional<std::string> given_up =
      session ? std::optional(session->tokens.refresh_token) : vault.active;
  session.reset();
  vault.active.reset();

  // Without remember the saved login is cleared before anything is sent. If that fails the job
  // ends signed out, and the given-up token is still queued so that it is not simply forgotten.
  if (!remember) {
    auto cleared = save_login(job.keys, job.identity_path, std::nullopt);
    if (!cleared) {
      if (given_up) queue_revocation(job, vault, *given_up);
      return std::move(cleared).error();
    }
  }
  // Queued and written before the replay, so a failed replay leaves it on disk for the next job.
  if (given_up) vault.pending.push_back(*given_up);
  auto written = write_vault(job.keys, job.identity_path, vault);
  if (!written) return std::move(written).error();
  auto replayed = submit_pending_logouts(job.auth, job.keys, job.identity_path, vault);
  // A failed replay stops the sign-in: no new login is sent while older tokens are still
  // outstanding.
  if (!replayed) return std::move(replayed).error();

  auto reply = job.auth.request(
      "/v1/auth/login",
      nlohmann::json{{"password", password}, {"remember", remember}, {"username", username}},
      std::nullopt);
  if (!reply) return std::move(reply).error();
  auto tokens = decode_tokens(reply.value());
  if (!tokens) return std::move(tokens).error();

  // The new refresh token is live once the login reply arrives; if the login cannot be saved it is
  // revoked at once or, when that also fails, queued, and no session is stored.
  if (remember) {
    auto saved =
        save_login(job.keys, job.identity_path, SavedLogin{tokens.value().user.username, password});
    if (!saved) {
      if (!revoke_token(job.auth, tokens.value().refresh_token)) {
        queue_revocation(job, vault, tokens.value().refresh_token);
      }
      return std::move(saved).error();
    }
  }
  // With remember false this writes a null "active", so the vault keeps no token the user did not
  // ask to keep. On a failed write record_session_token has already tried to revoke the new token.
  auto recorded = record_session_token(job.auth, job.keys, job.identity_path, vault,
                                       tokens.value().refresh_token, remember);
  if (!recorded) return std::move(recorded).error();

  // Dated with the state's clock; validate_job and refresh_tokens measure token age from this
  // time.
  session = Session{std::move(tokens).value(), job.auth.now(), remember};
  return view_of(*session);
}

Result<ordered_json> restore_job(const AccountJob& job) {
  auto held = job.auth.lock();
  auto& session = job.auth.session(held);
  auto loaded = load_vault(job.keys, job.identity_path);
  if (!loaded) return std::move(loaded).error();
  Vault vault = std::move(loaded).value();
  // Pending revocations go out first; their failure stops the restore before any refresh is sent.
  auto replayed = submit_pending_logouts(job.auth, job.keys, job.identity_path, vault);
  if (!replayed) return std::move(replayed).error();

  std::string refresh_token;
  // A token taken from the vault was remembered, so the rotated session stays remembered.
  bool remembered = true;
  if (session) {
    refresh_token = session->tokens.refresh_token;
    remembered = session->remembered;
  } else if (vault.active) {
    refresh_token = *vault.active;
  } else {
    // Neither a session nor a remembered token: JSON null, not an error.
    return ordered_json(nullptr);
  }

  auto reply = job.auth.request("/v1/auth/refresh", refresh_body(refresh_token), std::nullopt);
  if (!reply) {
    // Only unauthorized counts as a dead token; any other failure keeps session and vault so that
    // a later restore can retry.
    if (reply.error().code == code::unauthorized) {
      return forget_refused_session(job, held, vault, std::move(reply).error());
    }
    return std::move(reply).error();
  }
  // The vault loaded above is passed in, so rotation records the new token without reading the
  // file again.
  auto rotated =
      rotate_tokens(job.auth, held, job.keys, job.identity_path, reply.value(), &vault, remembered);
  if (!rotated) return std::move(rotated).error();
  return view_of(*session);
}

Result<ordered_json> validate_job(const AccountJob& job) {
  auto held = job.auth.lock();
  auto& session = job.auth.session(held);
  if (!session) return errors::not_signed_in;
  // Copied because the lock is released next and the session may change meanwhile.
  const std::string access_token = session->tokens.access_token;

  held.unlock();
  auto me = job.auth.request("/v1/auth/me", std::nullopt, access_token);
  held.lock();

  // Another job may have signed out while the lock was free.
  if (!session) return errors::not_signed_in;
  // Rotated or replaced meanwhile: the identity answer is about tokens no longer held.
  if (session->tokens.access_token != access_token) return view_of(*session);

  // Example: tokens obtained 241 s ago are too old, so the identity answer is ignored and a
  // refresh is sent; at 240 s the answer is used.
  const bool too_old = job.auth.now() - session->obtained_at > validate_refresh_after;
  if (!too_old) {
    if (me) {
      const auto& body = me.value();
      auto user = deserialize_user(
          body.is_object() && body.contains("user") ? body["user"] : nlohmann::json(nullptr));
      // A reply with no readable user is answered as a service failure and the session is kept.
      if (!user) return errors::account_unreachable;
      session->tokens.user = std::move(*user);
      return view_of(*session);
    }
    // An unauthorized answer falls through to the refresh below; any other failure is answered
    // with the session unchanged.
    if (me.error().code != code::unauthorized) return std::move(me).error();
  }

  auto reply = job.auth.request("/v1/auth/refresh", refresh_body(session->tokens.refresh_token),
                                std::nullopt);
  if (!reply) {
    if (reply.error().code != code::unauthorized) return std::move(reply).error();
    // Signs out before the vault is read, so even an unreadable vault leaves the session empty.
    session.reset();
    auto loaded = load_vault(job.keys, job.identity_path);
    if (!loaded) return std::move(loaded).error();
    return forget_refused_session(job, held, loaded.value(), std::move(reply).error());
  }
  // nullptr: rotate_tokens loads the vault itself, since this job has none loaded.
  auto rotated = rotate_tokens(job.auth, held, job.keys, job.identity_path, reply.value(), nullptr,
                               session->remembered);
  if (!rotated) return std::move(rotated).error();
  return view_of(*session);
}

Result<ordered_json> logout_job(const AccountJob& job) {
  auto held = job.auth.lock();
  auto& session = job.auth.session(held);
  // A moved-from optional still holds a (moved-from) value, which is why the reset on the next
  // line is needed.
  std::optional<Session> ended = std::move(session);
  session.reset();  // signed out from here on, whatever follows

  auto loaded = load_vault(job.keys, job.identity_path);
  if (!loaded) {
    // The token cannot be queued in a vault that cannot be read: try to revoke it right away.
    if (ended) (void)revoke_token(job.auth, ended->tokens.refresh_token);
    return std::move(loaded).error();
  }
  Vault vault = std::move(loaded).value();

  // Same preference as in login: the session's token, else the remembered one.
  std::optional<std::string> given_up =
      ended ? std::optional(ended->tokens.refresh_token) : vault.active;
  vault.active.reset();
  if (given_up) vault.pending.push_back(*given_up);
  auto written = write_vault(job.keys, job.identity_path, vault);
  if (!written) return std::move(written).error();

  auto replayed = submit_pending_logouts(job.auth, job.keys, job.identity_path, vault);
  // The token is already in the written pending list, so a failed replay only defers its
  // revocation; the session stays ended.
  if (!replayed) return errors::logout_pending;
  return ordered_json(nullptr);
}

Result<ordered_json> saved_login_job(const AccountJob& job) {
  auto held = job.auth.lock();
  // Moves a login still kept in an older identity vault into the saved-login file.
  auto loaded = load_vault(job.keys, job.identity_path);
  if (!loaded) return std::move(loaded).error();

  const auto path = saved_login_path(job.identity_path);
  struct stat info;
  // A missing saved-login file answers null rather than an error.
  if (::stat(path.c_str(), &info) != 0) return ordered_json(nullptr);
  // read_vault, not load_vault: the saved-login file holds only a login and needs no migration.
  auto saved = read_vault(job.keys, path);
  if (!saved) return std::move(saved).error();
  if (!saved.value().login) return ordered_json(nullptr);

  ordered_json out = ordered_json::object();
  out["username"] = saved.value().login->username;
  out["password"] = saved.value().login->password;
  return out;
}

Result<ordered_json> forget_login_job(const AccountJob& job) {
  auto held = job.auth.lock();
  auto loaded = load_vault(job.keys, job.identity_path);
  if (!loaded) return std::move(loaded).error();
  // Cleared before the remembered token, so a failure here leaves both in place.
  auto cleared = save_login(job.keys, job.identity_path, std::nullopt);
  if (!cleared) return std::move(cleared).error();

  Vault vault = std::move(loaded).value();
  vault.active.reset();
  auto written = write_vault(job.keys, job.identity_path, vault);
  if (!written) return std::move(written).error();

  // The live session keeps working; later rotations just record a null "active" for it.
  if (auto& session = job.auth.session(held)) session->remembered = false;
  return ordered_json(nullptr);
}

Result<ordered_json> protected_check_job(const AuthState& auth) {
  auto held = auth.lock();
  auto& session = auth.session(held);
  if (!session) return errors::not_signed_in;
  // The lock is held across the request, and an unauthorized answer is returned as is: this check
  // never refreshes.
  auto reply = auth.request("/v1/protected-check", std::nullopt, session->tokens.access_token);
  if (!reply) return std::move(reply).error();

  const auto& body = reply.value();
  if (body.is_object() && body.contains("data") && body["data"].is_string()) {
    return ordered_json(body["data"].get<std::string>());
  }
  // Any reply without a string "data" gets this fixed text.
  return ordered_json("权限已验证。");
}

}  // namespace quorvel

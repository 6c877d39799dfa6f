// The two protected files kept between runs, each one sealed `Vault` record:
//   identity vault   identity-v2-<fnv>.bin        "active" (remembered refresh token) and
//                                                 "pending" (refresh tokens still to revoke)
//   saved login      identity-v2-<fnv>.login.bin  "login" (user name and password) while saved
// <fnv> is the FNV-1a 64 of the service origin, so builds for other services use other files.
// Every write replaces the whole file atomically; a missing file reads as the default vault.
// Callers hold the account lock, which keeps two writers of one file apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/key_store.h"
#include "auth/session.h"
#include "main/app_handle.h"
#include "main/result.h"

namespace quorvel {

struct SavedLogin {
  std::string username;
  std::string password;

  bool operator==(const SavedLogin&) const = default;
};

struct Vault {
  std::optional<std::string> active;
  std::vector<std::string> pending;  // oldest first
  std::string origin{BASE_URL};
  std::optional<SavedLogin> login;

  bool operator==(const Vault&) const = default;
};

// Files larger than this are refused unread.
inline constexpr std::size_t vault_file_limit = 65536;

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// "identity-v2-" + 16 lower-case hex digits of fnv1a64(service origin) + ".bin".
std::string identity_file_name();

// The identity vault in the application's data folder; `storage` when the folder is unknown.
// Touches no file.
Result<std::filesystem::path> identity_file_path(const AppHandle& app);

// The saved-login file next to an identity vault: extension "bin" becomes "login.bin".
std::filesystem::path saved_login_path(const std::filesystem::path& identity_path);

// Compact JSON in the order "active", "pending", "origin"[, "login"]; `storage` if it cannot be
// written (a text that is not UTF-8).
Result<std::string> encode_vault(const Vault& vault);
// One JSON object; a key that appears twice anywhere, or a field of the wrong type, is `storage`.
// The origin is not checked here.
Result<Vault> decode_vault(std::string_view text);

// Either file. Missing: the default vault. Unreadable, too large, sealed with another key or not a
// vault: `storage`. Another service's file: `configuration`.
Result<Vault> read_vault(KeyStore& keys, const std::filesystem::path& path);
// Writes "<name>.pending" (0600, no symlink followed), syncs it, renames it over the target and
// syncs the folder, which is created 0700 when missing. On failure the target is unchanged.
Result<void> write_vault(KeyStore& keys, const std::filesystem::path& path, const Vault& vault);

// The identity vault without "login". A login found in an older identity vault moves to the
// saved-login file when that file does not exist yet; an existing saved-login file wins.
Result<Vault> load_vault(KeyStore& keys, const std::filesystem::path& identity_path);
// Rewrites the saved-login file with the login, or without one.
Result<void> save_login(KeyStore& keys, const std::filesystem::path& identity_path,
                        std::optional<SavedLogin> login);

}  // namespace quorvel

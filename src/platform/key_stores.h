// The two homes of the vault key (see auth/key_store.h):
//   SecretKeyStore  the user's Secret Service (the desktop keyring), the default;
//   FileKeyStore    a 0600 file, used only when QUORVEL_KEY_FILE names one.
// Neither falls back to the other.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "auth/key_store.h"

namespace quorvel {

inline constexpr const char* default_key_application = "com.quorvel.hedge.preview";

// The key is an item of the schema "com.quorvel.hedge.preview.VaultKey" with the attribute
// "application". Items are searched without unlocking anything: a locked item or keyring, or no
// Secret Service on the bus, is `storage`. A key is created in the default collection only when
// the search finds no item at all. The key is kept in memory after the first success.
class SecretKeyStore : public KeyStore {
 public:
  explicit SecretKeyStore(std::string application = default_key_application);
  Result<VaultKey> vault_key() override;

 private:
  Result<VaultKey> lookup_or_create();

  std::string application_;
  std::mutex lock_;
  std::optional<VaultKey> cached_;
};

// The key as 64 hex digits in a regular file of mode 0600 (no symlink followed); created with
// that mode when missing. A file that others may read, or of another form, is `storage`.
class FileKeyStore : public KeyStore {
 public:
  explicit FileKeyStore(std::filesystem::path path);
  Result<VaultKey> vault_key() override;

 private:
  std::filesystem::path path_;
  std::mutex lock_;
};

// FileKeyStore when the environment variable QUORVEL_KEY_FILE is set and not empty, else
// SecretKeyStore.
std::shared_ptr<KeyStore> make_key_store();

}  // namespace quorvel

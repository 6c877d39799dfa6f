/*
 * Implements the two key stores on libsecret and libsodium. Both report every failure as
 * errors::storage_failed. Both keep the key as 2 × VaultKey::size hex digits, parsed by
 * key_from_hex and written by hex_of, and wipe hex copies after use. SecretKeyStore searches the
 * keyring without unlocking, uses the first readable matching item, and creates a key only when
 * nothing matches and the default collection is unlocked; it caches the key under its mutex.
 * FileKeyStore reads or creates its file on every call under its own mutex.
 */
#include "platform/key_stores.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/secret_wipe.h"
#include "util/unique_fd.h"

namespace quorvel {
namespace {

constexpr std::size_t hex_size = VaultKey::size * 2;

// Built once; the attribute list ends with an entry whose name is null.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.quorvel.hedge.preview.VaultKey",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// GLib references released when they go out of scope.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

std::optional<VaultKey> key_from_hex(std::string_view hex) {
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.remove_suffix(1);
  // Once trailing CR and LF are dropped, the text must be exactly hex_size digits. Any other
  // character fails the parse or leaves written short.
  if (hex.size() != hex_size) return std::nullopt;
  VaultKey key;
  std::size_t written = 0;
  if (sodium_hex2bin(key.data(), VaultKey::size, hex.data(), hex.size(), nullptr, &written,
                     nullptr) != 0 ||
      written != VaultKey::size) {
    return std::nullopt;
  }
  return key;
}

std::string hex_of(const VaultKey& key) {
  std::string hex(hex_size + 1, '\0');
  // sodium_bin2hex writes a terminating null, hence the extra byte that the resize drops.
  sodium_bin2hex(hex.data(), hex.size(), key.data(), VaultKey::size);
  hex.resize(hex_size);
  return hex;
}

VaultKey random_key() {
  VaultKey key;
  // Needs sodium_init first; both vault_key methods call it before a key is made.
  randombytes_buf(key.data(), VaultKey::size);
  return key;
}

// Asks the service itself: a proxy's cached "Locked" may lag behind a lock made moments ago, and
// creating an item in a locked collection would make the service prompt the user.
bool collection_unlocked(SecretCollection* collection) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_proxy_call_sync(G_DBUS_PROXY(collection), "org.freedesktop.DBus.Properties.Get",
                             g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // A failed call counts as locked, so no item is created.
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  // Counts as unlocked only when Locked is a boolean and false; any other type counts as locked.
  const bool unlocked =
      g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(boxed);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return unlocked;
}

}  // namespace

SecretKeyStore::SecretKeyStore(std::string application) : application_(std::move(application)) {}

Result<VaultKey> SecretKeyStore::vault_key() {
  std::lock_guard guard(lock_);
  // Only successes are cached, so a failure is retried from scratch on the next call.
  if (cached_) return *cached_;
  if (sodium_init() < 0) return errors::storage_failed;
  auto key = lookup_or_create();
  if (key) cached_ = key.value();
  return key;
}

Result<VaultKey> SecretKeyStore::lookup_or_create() {
  GError* error = nullptr;
  GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  // An unreachable Secret Service ends here as storage_failed.
  if (!service) {
    g_clear_error(&error);
    return errors::storage_failed;
  }
  std::unique_ptr<GHashTable, HashTableUnref> attributes(
      secret_attributes_build(key_schema(), "application", application_.c_str(), nullptr));

  // Without SECRET_SEARCH_UNLOCK nothing is unlocked, so nothing can prompt.
  std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
      service.get(), key_schema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error));
  if (error) {
    g_clear_error(&error);
    return errors::storage_failed;
  }

  // A non-null list means at least one item matched.
  if (items) {
    // A key exists: use it, or fail; never create a second one beside it.
    for (GList* node = items.get(); node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      // Locked items and items whose secret did not load are skipped; the first item whose secret
      // parses wins.
      if (secret_item_get_locked(item)) continue;
      std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
      if (!value) continue;
      gsize length = 0;
      const gchar* secret = secret_value_get(value.get(), &length);
      if (auto key = key_from_hex(std::string_view(secret, length))) return std::move(*key);
    }
    // Items matched, but none of them gave a key.
    return errors::storage_failed;
  }

  // No key at all: create one, but only in an unlocked default collection.
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  // The error is cleared whatever happened; success is judged by the collection pointer and its
  // Locked property.
  g_clear_error(&error);
  if (!collection || !collection_unlocked(collection.get())) {
    return errors::storage_failed;
  }
  VaultKey key = random_key();
  std::string hex = hex_of(key);
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(hex.c_str(), static_cast<gssize>(hex.size()), "text/plain"));
  // The hex text is wiped once the value exists, before the item is stored.
  wipe_secret(hex);
  GObjectPtr<SecretItem> item(
      secret_item_create_sync(collection.get(), key_schema(), attributes.get(), "Quorvel vault key",
                              value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error));
  g_clear_error(&error);
  // The key is returned only after the item was created; caching happens in vault_key.
  if (!item) return errors::storage_failed;
  return key;
}

FileKeyStore::FileKeyStore(std::filesystem::path path) : path_(std::move(path)) {}

Result<VaultKey> FileKeyStore::vault_key() {
  std::lock_guard guard(lock_);
  if (sodium_init() < 0) return errors::storage_failed;

  // With O_NOFOLLOW, a symbolic link at the path fails to open instead of being read.
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd && errno == ENOENT) {
    fd =
        UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errors::storage_failed;
    VaultKey key = random_key();
    std::string hex = hex_of(key);
    // A short write counts as a failure, and fsync makes the key durable before it is used.
    bool ok = ::write(fd.get(), hex.data(), hex.size()) == static_cast<ssize_t>(hex.size()) &&
              ::fsync(fd.get()) == 0;
    wipe_secret(hex);
    // close is evaluated first, so the descriptor is closed even when the write failed.
    ok = fd.close() && ok;
    if (!ok) {
      ::unlink(path_.c_str());
      return errors::storage_failed;
    }
    return key;
  }
  if (!fd) return errors::storage_failed;

  struct stat info;
  // Two spare bytes leave room for a trailing CR LF; key_from_hex rejects any other length.
  std::string hex(hex_size + 2, '\0');
  ssize_t n = -1;
  // A non-regular file, or one with any group or other bit set, leaves n at −1 and fails.
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) == 0) {
    n = ::read(fd.get(), hex.data(), hex.size());
  }
  fd.close();
  if (n < 0) return errors::storage_failed;
  // A short read yields fewer digits and fails the length check.
  hex.resize(static_cast<std::size_t>(n));
  auto key = key_from_hex(hex);
  wipe_secret(hex);
  if (!key) return errors::storage_failed;
  return std::move(*key);
}

std::shared_ptr<KeyStore> make_key_store() {
  const char* file = std::getenv("QUORVEL_KEY_FILE");
  // An empty value counts as unset and selects the keyring store.
  if (file && *file) return std::make_shared<FileKeyStore>(file);
  return std::make_shared<SecretKeyStore>();
}

}  // namespace quorvel

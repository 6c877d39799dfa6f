// Runs on a private bus and keyring of its own (private_keyring.sh): one test locks the keyring.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "account_fixture.h"
#include "platform/key_stores.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Compares exactly VaultKey::size bytes of both keys.
bool same_key(const VaultKey& a, const VaultKey& b) {
  return std::equal(a.data(), a.data() + VaultKey::size, b.data());
}

// The number of key items stored for `application`, locked ones included.
int stored_keys(const std::string& application) {
  // Counts items whose "application" attribute matches. SECRET_SEARCH_ALL returns every match
  // rather than only the first, and without the unlock flag locked items are listed but stay
  // locked. The table has no destroy functions, so the cast pointers must outlive it, which holds
  // until the unref below.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("application"),
                      const_cast<char*>(application.c_str()));
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  GList* items =
      secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  g_hash_table_unref(attributes);
  return count;
}

// Locks the default collection through the service. The lock call must report exactly one object
// locked, and the collection must then read as locked.
void lock_default_collection() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
  g_list_free(objects);
  ASSERT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);
}

// Two stores for one application find the same key and leave exactly one item. A different
// application gets a different key.
TEST(SecretKeyStore, CreatesOneKeyAndFindsItAgain) {
  auto first = SecretKeyStore("app-one").vault_key();
  ASSERT_TRUE(first);
  auto again = SecretKeyStore("app-one").vault_key();
  ASSERT_TRUE(again);
  EXPECT_TRUE(same_key(first.value(), again.value()));
  EXPECT_EQ(stored_keys("app-one"), 1);

  auto other = SecretKeyStore("app-two").vault_key();
  ASSERT_TRUE(other);
  EXPECT_FALSE(same_key(first.value(), other.value()));
}

// Once the keyring is locked, an existing key cannot be read and storage_failed is answered. The
// failed read adds no second item for that application.
TEST(SecretKeyStore, LockedKeyringIsStorageAndNeverGetsASecondKey) {
  ASSERT_TRUE(SecretKeyStore("app-one").vault_key());
  lock_default_collection();

  EXPECT_EQ(SecretKeyStore("app-one").vault_key().error(), errors::storage_failed.make());
  EXPECT_EQ(stored_keys("app-one"), 1);
  // No key yet and the keyring locked: nothing is created either.
  EXPECT_EQ(SecretKeyStore("app-two").vault_key().error(), errors::storage_failed.make());
  EXPECT_EQ(stored_keys("app-two"), 0);
}

// The body runs in a child process, so pointing the bus address at a path with no bus does not
// affect other tests. The child exits 0 only when storage_failed is answered.
TEST(SecretKeyStore, NoSecretServiceIsStorage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        auto key = SecretKeyStore("app-one").vault_key();
        std::exit(!key && key.error() == errors::storage_failed.make() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The first call creates the file with mode 0600 and exactly 64 bytes. A second store on the same
// path reads the same key back.
TEST(FileKeyStore, CreatesAPrivateKeyFileAndReusesIt) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "vault.key";
  auto first = FileKeyStore(file).vault_key();
  ASSERT_TRUE(first);
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::file_size(file), 64u);
  auto again = FileKeyStore(file).vault_key();
  ASSERT_TRUE(again);
  EXPECT_TRUE(same_key(first.value(), again.value()));
}

// Three files are refused with storage_failed: one readable by group or others, a symlink even to
// a valid key file, and one with malformed content.
TEST(FileKeyStore, RefusesReadableByOthersSymlinkedOrMalformedFiles) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "vault.key";
  ASSERT_TRUE(FileKeyStore(file).vault_key());

  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(FileKeyStore(file).vault_key().error(), errors::storage_failed.make());
  ::chmod(file.c_str(), 0600);

  const fs::path link = temp.path() / "link.key";
  fs::create_symlink(file, link);
  EXPECT_EQ(FileKeyStore(link).vault_key().error(), errors::storage_failed.make());

  const fs::path bad = temp.path() / "bad.key";
  { std::ofstream(bad) << "not hex"; }
  ::chmod(bad.c_str(), 0600);
  EXPECT_EQ(FileKeyStore(bad).vault_key().error(), errors::storage_failed.make());
}

// Setting QUORVEL_KEY_FILE makes make_key_store use that file, creating it on first use. Once it
// is unset, a Secret Service store is returned.
TEST(MakeKeyStore, UsesTheKeyFileOnlyWhenAsked) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "asked.key";
  ::setenv("QUORVEL_KEY_FILE", file.c_str(), 1);
  ASSERT_TRUE(make_key_store()->vault_key());
  EXPECT_TRUE(fs::exists(file));
  ::unsetenv("QUORVEL_KEY_FILE");
  EXPECT_NE(dynamic_cast<SecretKeyStore*>(make_key_store().get()), nullptr);
}

}  // namespace
}  // namespace quorvel

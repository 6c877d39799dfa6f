/*
 * Tests for the sealed vault files. Their names come from a 64-bit FNV-1a hash of the service
 * origin. The codec writes fields in a fixed order and reads only strictly shaped JSON. Reads and
 * writes seal through a key store, refuse oversized files, foreign origins, wrong keys and damaged
 * bytes, and write through a ".pending" temporary that is renamed into place. load_vault moves a
 * login found in the identity vault into the separate ".login.bin" file. Each fixture test gets a
 * fresh directory and key store.
 */
#include "auth/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "account_fixture.h"
#include "auth/protected_data.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps only the permission bits, so results compare directly against 0600 or 0700.
unsigned mode_of(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

// Seals a plain text with `keys` and stores it as `path`, bypassing the vault encoder.
void write_sealed(KeyStore& keys, const fs::path& path, const std::string& plain) {
  // Sealing directly lets a test store text the encoder never writes, such as an extra pad field
  // or a foreign origin.
  auto sealed = dpapi_protect(keys, plain, true);
  ASSERT_TRUE(sealed);
  write_file(path, sealed.value());
}

class VaultTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::shared_ptr<KeyStore> keys = testing::test_key_store();
  // The folder sits two levels below the temporary directory; the first write creates both levels.
  fs::path folder = temp.path() / "data" / "com.quorvel.hedge.preview";
  fs::path identity = folder / identity_file_name();
  std::string origin{BASE_URL};
};

TEST(VaultNames, DeriveFromTheServiceOrigin) {
  // The empty input hashes to the standard FNV-1a 64-bit offset basis.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("http://127.0.0.1:47846"), 0xde9ce091c78058efULL);
  if (BASE_URL == "http://127.0.0.1:47846") {
    EXPECT_EQ(identity_file_name(), "identity-v2-de9ce091c78058ef.bin");
  }
  // The saved-login path replaces the final ".bin" with ".login.bin".
  EXPECT_EQ(saved_login_path("/d/identity-v2-0123456789abcdef.bin"),
            "/d/identity-v2-0123456789abcdef.login.bin");

  AppHandle app;
  // A default AppHandle has no data directory, so no path exists and storage_failed is answered.
  EXPECT_EQ(identity_file_path(app).error(), errors::storage_failed.make());
  app.data_dir = "/d";
  EXPECT_EQ(identity_file_path(app).value(), fs::path("/d") / identity_file_name());
}

TEST(VaultCodec, WritesFieldsInOrderAndLeavesOutAnAbsentLogin) {
  Vault vault;
  vault.pending = {"A", "B"};
  std::string origin{BASE_URL};
  // The origin written is BASE_URL although the test never sets one. login is left out entirely
  // while absent.
  EXPECT_EQ(encode_vault(vault).value(),
            R"({"active":null,"pending":["A","B"],"origin":")" + origin + R"("})");
  vault.active = "T";
  vault.login = SavedLogin{"alice", "pw"};
  EXPECT_EQ(encode_vault(vault).value(), R"({"active":"T","pending":["A","B"],"origin":")" +
                                             origin +
                                             R"(","login":{"username":"alice","password":"pw"}})");
  // A byte that is not valid UTF-8 makes encoding fail with storage_failed rather than throw.
  vault.active = "\xff";  // not UTF-8
  EXPECT_EQ(encode_vault(vault).error(), errors::storage_failed.make());
}

TEST(VaultCodec, ReadsOnlyWellFormedRecords) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Accepted: a missing "active", a null login, surrounding whitespace and unknown keys. Required:
  // "pending" and "origin". Refused: wrong types, duplicate keys at any depth, trailing text,
  // arrays and empty input.
  const Case cases[] = {
      {R"({"pending":[],"origin":"o"})", true},  // "active" optional
      {R"({"active":null,"pending":[],"origin":"o","login":null})", true},
      {R"( {"active":"t","pending":["a"],"origin":"o","extra":1} )", true},
      {R"({"active":null,"origin":"o"})", false},  // no "pending"
      {R"({"active":null,"pending":[]})", false},  // no "origin"
      {R"({"active":null,"pending":null,"origin":"o"})", false},
      {R"({"active":1,"pending":[],"origin":"o"})", false},
      {R"({"active":null,"pending":[1],"origin":"o"})", false},
      {R"({"pending":[],"origin":"o","login":{"username":"u"}})", false},
      {R"({"pending":[],"pending":[],"origin":"o"})", false},  // duplicate key
      {R"({"pending":[],"origin":"o","login":{"username":"u","password":"p","username":"v"}})",
       false},                                      // duplicate, nested
      {R"({"pending":[],"origin":"o"} x)", false},  // trailing text
      {R"(["t",[],"o"])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto vault = decode_vault(c.text);
    EXPECT_EQ(vault.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(vault.error(), errors::storage_failed.make()) << c.text;
    }
  }
  auto vault = decode_vault(R"({"active":"t","pending":["a","b"],"origin":"o",)"
                            R"("login":{"username":"u","password":"p","x":0}})");
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault.value(), (Vault{"t", {"a", "b"}, "o", SavedLogin{"u", "p"}}));
}

TEST_F(VaultTest, MissingFilesReadAsTheDefaultAndAreNotCreated) {
  // A missing file reads as the default vault, and neither read creates the folder.
  EXPECT_EQ(load_vault(*keys, identity).value(), Vault{});
  EXPECT_EQ(read_vault(*keys, saved_login_path(identity)).value(), Vault{});
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(VaultTest, RoundTripsSealedWithPrivateModes) {
  Vault vault{"refresh", {"old"}, origin, std::nullopt};
  ASSERT_TRUE(write_vault(*keys, identity, vault));
  EXPECT_EQ(read_vault(*keys, identity).value(), vault);
  EXPECT_EQ(mode_of(identity), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder.parent_path()), 0700u);
  // The secret must not appear in the clear. No ".pending" file may remain after a successful
  // write.
  EXPECT_EQ(read_file(identity).find("refresh"), std::string::npos) << "stored in the clear";
  EXPECT_FALSE(fs::exists(fs::path(identity).replace_extension("pending")));
}

TEST_F(VaultTest, RefusesFilesOverTheSizeLimit) {
  fs::create_directories(folder);
  // Pads the plain text so that the sealed file is exactly the limit, then one byte more.
  const std::size_t overhead = dpapi_protect(*keys, "", true).value().size();
  const std::string head = R"({"pending":[],"origin":")" + origin + R"(","pad":")";
  // The 2 covers the closing `"}` appended after the padding, so the sealed file is exactly
  // vault_file_limit bytes.
  const std::size_t pad = vault_file_limit - overhead - head.size() - 2;
  write_sealed(*keys, identity, head + std::string(pad, 'x') + "\"}");
  ASSERT_EQ(fs::file_size(identity), vault_file_limit);
  EXPECT_TRUE(read_vault(*keys, identity));

  write_sealed(*keys, identity, head + std::string(pad + 1, 'x') + "\"}");
  ASSERT_EQ(fs::file_size(identity), vault_file_limit + 1);
  EXPECT_EQ(read_vault(*keys, identity).error(), errors::storage_failed.make());
}

// Both files carry a different origin, so both reads answer vault_origin_changed instead of
// storage_failed.
TEST_F(VaultTest, RefusesAnotherServicesFileWithConfiguration) {
  fs::create_directories(folder);
  const std::string foreign = R"({"active":null,"pending":[],"origin":"https://other.example"})";
  write_sealed(*keys, identity, foreign);
  write_sealed(*keys, saved_login_path(identity), foreign);
  EXPECT_EQ(load_vault(*keys, identity).error(), errors::vault_origin_changed.make());
  EXPECT_EQ(read_vault(*keys, saved_login_path(identity)).error(),
            errors::vault_origin_changed.make());
}

TEST_F(VaultTest, RefusesAFileSealedWithAnotherKeyOrDamaged) {
  ASSERT_TRUE(write_vault(*keys, identity, Vault{"t", {}, origin, std::nullopt}));
  auto other_keys = testing::test_key_store();
  EXPECT_EQ(read_vault(*other_keys, identity).error(), errors::storage_failed.make());

  std::string bytes = read_file(identity);
  // Flipping one bit in the middle must make the seal check fail.
  bytes[bytes.size() / 2] ^= 1;
  write_file(identity, bytes);
  EXPECT_EQ(read_vault(*keys, identity).error(), errors::storage_failed.make());
  write_file(identity, "plain");
  EXPECT_EQ(read_vault(*keys, identity).error(), errors::storage_failed.make());
}

TEST_F(VaultTest, CrashBetweenWriteAndRenameLeavesTheOldFileReadable) {
  Vault old_vault{"old", {}, origin, std::nullopt};
  ASSERT_TRUE(write_vault(*keys, identity, old_vault));
  // A write that died before its rename leaves a partial temporary file behind.
  const fs::path pending = fs::path(identity).replace_extension("pending");
  // A leftover temporary file is ignored by reads. The next write reuses the name and renames it
  // away.
  write_file(pending, "partial");
  EXPECT_EQ(read_vault(*keys, identity).value(), old_vault);

  // The next write truncates and reuses the temporary name.
  Vault new_vault{"new", {}, origin, std::nullopt};
  ASSERT_TRUE(write_vault(*keys, identity, new_vault));
  EXPECT_EQ(read_vault(*keys, identity).value(), new_vault);
  EXPECT_FALSE(fs::exists(pending));
}

TEST_F(VaultTest, FailedWriteKeepsTheTarget) {
  Vault old_vault{"old", {"p"}, origin, std::nullopt};
  ASSERT_TRUE(write_vault(*keys, identity, old_vault));
  const fs::path pending = fs::path(identity).replace_extension("pending");
  // With a directory in the temporary file's place the write fails, and the existing target stays
  // readable.
  fs::create_directory(pending);  // the temporary file cannot be created
  EXPECT_EQ(write_vault(*keys, identity, Vault{}).error(), errors::storage_failed.make());
  EXPECT_EQ(read_vault(*keys, identity).value(), old_vault);

  // The temporary file is never followed through a symbolic link.
  fs::remove(pending);
  const fs::path elsewhere = temp.path() / "elsewhere";
  // With a symlink at the temporary name the write is refused, and the link's target is never
  // created.
  fs::create_symlink(elsewhere, pending);
  EXPECT_EQ(write_vault(*keys, identity, Vault{}).error(), errors::storage_failed.make());
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(VaultTest, TemporaryNamesOfTheTwoFilesDiffer) {
  ASSERT_TRUE(save_login(*keys, identity, SavedLogin{"alice", "pw"}));
  // Blocking the identity vault's temporary name still lets the saved-login file write, because it
  // uses its own temporary name.
  fs::create_directory(fs::path(identity).replace_extension("pending"));
  // The identity vault's temporary name is blocked; the saved-login file still writes.
  EXPECT_TRUE(save_login(*keys, identity, std::nullopt));
  auto saved = read_vault(*keys, saved_login_path(identity)).value();
  // Clearing the login writes a file that decodes to the default vault, with "login" left out.
  EXPECT_EQ(saved, Vault{});
  EXPECT_EQ(encode_vault(saved).value(),
            R"({"active":null,"pending":[],"origin":")" + origin + R"("})");
}

TEST_F(VaultTest, MovesALegacyLoginOutOfTheIdentityVault) {
  ASSERT_TRUE(write_vault(*keys, identity, Vault{"t", {"p"}, origin, SavedLogin{"old", "pw1"}}));
  // Loading strips the login from the identity vault and writes it into the saved-login file.
  auto vault = load_vault(*keys, identity);
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault.value(), (Vault{"t", {"p"}, origin, std::nullopt}));
  EXPECT_EQ(read_vault(*keys, saved_login_path(identity)).value().login,
            (SavedLogin{"old", "pw1"}));

  // An existing saved-login file wins over a login still in the identity vault.
  ASSERT_TRUE(save_login(*keys, identity, SavedLogin{"new", "pw2"}));
  // After save_login has stored "new", loading again leaves that saved login in place.
  ASSERT_TRUE(load_vault(*keys, identity));
  EXPECT_EQ(read_vault(*keys, saved_login_path(identity)).value().login,
            (SavedLogin{"new", "pw2"}));
}

}  // namespace
}  // namespace quorvel

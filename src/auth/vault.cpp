/*
 * Stores the identity vault and the saved-login file as sealed JSON on disk. Reading goes file,
 * size check, open with the vault key, strict parse, origin check; writing goes encode, seal,
 * private folder, temporary file, fsync, rename. load_vault also moves a login left in the
 * identity vault into its own file. Plain text is wiped once parsed or sealed.
 */
#include "auth/vault.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <set>

#include "auth/protected_data.h"
#include "util/secret_wipe.h"
#include "util/unique_fd.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

bool file_exists(const fs::path& path) {
  struct stat info;
  // Any stat failure, not only a missing file, counts as absent.
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> optional_text(const nlohmann::json& object, const char* key, bool* ok) {
  auto it = object.find(key);
  // Missing and null both mean no value; any other non-string clears ok, which the caller checks
  // at the end.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    *ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Parses one JSON value, refusing any object that repeats a key.
std::optional<nlohmann::json> parse_without_duplicates(std::string_view text) {
  // One key set per object being parsed; arrays push nothing, so each key lands in the set of its
  // innermost object.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::key) {
      // The parser would keep only one of the repeated values, so the repeat is caught here
      // instead.
      if (!open_objects.back().insert(parsed.get<std::string>()).second) duplicate = true;
    } else if (event == Event::object_end) {
      open_objects.pop_back();
    }
    return true;
  };
  auto value = nlohmann::json::parse(text, callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

Result<std::string> read_small_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errors::storage_failed;
  // One byte over the limit is read so an oversized file can be told apart: exactly
  // vault_file_limit bytes pass, one more fails.
  std::string bytes(vault_file_limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errors::storage_failed;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > vault_file_limit) return errors::storage_failed;
  bytes.resize(filled);
  return bytes;
}

// Creates each missing folder of `folder` with mode 0700.
bool make_private_folder(const fs::path& folder) {
  fs::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    // EEXIST is tolerated, so existing folders keep whatever mode they have; only new ones get
    // 0700.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code ec;
  // EEXIST also hides a plain file at that path, which this check rejects.
  return fs::is_directory(folder, ec);
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Flushing the folder makes the preceding rename persist.
  return fd && ::fsync(fd.get()) == 0;
}

}  // namespace

std::string identity_file_name() {
  char digits[17];
  // A 64-bit hash of BASE_URL as 16 lowercase hex digits, so each service origin gets its own
  // file; 17 bytes leave room for the terminator.
  std::snprintf(digits, sizeof digits, "%016" PRIx64, fnv1a64(BASE_URL));
  return std::string("identity-v2-") + digits + ".bin";
}

Result<fs::path> identity_file_path(const AppHandle& app) {
  if (app.data_dir.empty()) return errors::storage_failed;
  return app.data_dir / identity_file_name();
}

fs::path saved_login_path(const fs::path& identity_path) {
  // Example: identity-v2-X.bin becomes identity-v2-X.login.bin.
  return fs::path(identity_path).replace_extension("login.bin");
}

Result<std::string> encode_vault(const Vault& vault) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["active"] = vault.active ? nlohmann::ordered_json(*vault.active) : nullptr;
  out["pending"] = vault.pending;
  out["origin"] = vault.origin;
  if (vault.login) {
    nlohmann::ordered_json login = nlohmann::ordered_json::object();
    login["username"] = vault.login->username;
    login["password"] = vault.login->password;
    out["login"] = std::move(login);
  }
  try {
    // dump throws on strings that are not valid UTF-8; that is answered as a storage failure.
    return out.dump();
  } catch (const nlohmann::json::exception&) {
    return errors::storage_failed;
  }
}

Result<Vault> decode_vault(std::string_view text) {
  auto parsed = parse_without_duplicates(text);
  // Bad JSON, a repeated key or a non-object all fail alike.
  if (!parsed || !parsed->is_object()) return errors::storage_failed;
  const auto& object = *parsed;

  Vault vault;
  bool ok = true;
  vault.active = optional_text(object, "active", &ok);

  auto pending = object.find("pending");
  // "pending" and "origin" are required; "active" and "login" may be absent or null.
  if (pending == object.end() || !pending->is_array()) return errors::storage_failed;
  for (const auto& token : *pending) {
    if (!token.is_string()) return errors::storage_failed;
    vault.pending.push_back(token.get<std::string>());
  }

  auto origin = object.find("origin");
  if (origin == object.end() || !origin->is_string()) return errors::storage_failed;
  vault.origin = origin->get<std::string>();

  auto login = object.find("login");
  if (login != object.end() && !login->is_null()) {
    if (!login->is_object()) return errors::storage_failed;
    auto username = login->find("username");
    auto password = login->find("password");
    if (username == login->end() || !username->is_string() || password == login->end() ||
        !password->is_string()) {
      return errors::storage_failed;
    }
    vault.login = SavedLogin{username->get<std::string>(), password->get<std::string>()};
  }
  if (!ok) return errors::storage_failed;
  return vault;
}

Result<Vault> read_vault(KeyStore& keys, const fs::path& path) {
  // A missing file is not an error: a default Vault is answered.
  if (!file_exists(path)) return Vault{};
  auto sealed = read_small_file(path);
  if (!sealed) return std::move(sealed).error();
  auto plain = dpapi_protect(keys, sealed.value(), false);
  if (!plain) return std::move(plain).error();
  WipeOnExit wipe{plain.value()};
  auto vault = decode_vault(plain.value());
  if (!vault) return vault;
  // A vault written for another service origin is refused with its own error.
  if (vault.value().origin != BASE_URL) return errors::vault_origin_changed;
  return vault;
}

Result<void> write_vault(KeyStore& keys, const fs::path& path, const Vault& vault) {
  auto text = encode_vault(vault);
  if (!text) return std::move(text).error();
  WipeOnExit wipe{text.value()};
  auto sealed = dpapi_protect(keys, text.value(), true);
  if (!sealed) return std::move(sealed).error();

  const fs::path folder = path.parent_path();
  if (folder.empty() || !make_private_folder(folder)) return errors::storage_failed;

  // Example: X.bin is written through X.pending, and X.login.bin through X.login.pending.
  const fs::path pending = fs::path(path).replace_extension("pending");
  // O_NOFOLLOW refuses a symbolic link at the temporary path; fchmod sets 0600 even when the file
  // already existed or the umask narrowed the mode.
  UniqueFd fd(::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd || ::fchmod(fd.get(), 0600) != 0) return errors::storage_failed;
  // Synced before the rename, so the target never holds partial content.
  if (!write_all(fd.get(), sealed.value()) || ::fsync(fd.get()) != 0 || !fd.close()) {
    return errors::storage_failed;
  }
  // rename replaces the target in one step: readers see either the old sealed file or the new one.
  if (::rename(pending.c_str(), path.c_str()) != 0) return errors::storage_failed;
  // The target already holds the new content; a failed folder sync only weakens durability
  // across a power loss, so it is not reported as a failed write.
  sync_folder(folder);
  return {};
}

Result<Vault> load_vault(KeyStore& keys, const fs::path& identity_path) {
  auto vault = read_vault(keys, identity_path);
  if (!vault) return vault;
  if (vault.value().login) {
    // An existing saved-login file wins, and the older copy is dropped without overwriting it.
    if (!file_exists(saved_login_path(identity_path))) {
      auto saved = save_login(keys, identity_path, vault.value().login);
      if (!saved) return std::move(saved).error();
    }
    // Dropped from the returned vault only; the identity file keeps it until this vault is next
    // written.
    vault.value().login.reset();
  }
  return vault;
}

Result<void> save_login(KeyStore& keys, const fs::path& identity_path,
                        std::optional<SavedLogin> login) {
  Vault record;
  record.login = std::move(login);
  // A record holding nothing but the login; with nullopt it holds none, so saved_login_job then
  // answers null.
  return write_vault(keys, saved_login_path(identity_path), record);
}

}  // namespace quorvel

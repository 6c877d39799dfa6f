/*
 * Resolves per-user folders from XDG variables, HOME or the password database, and creates or
 * checks folders with POSIX calls. Paths from the environment are used only when they are
 * absolute. runtime_dir uses both halves: it creates the fallback folder and accepts it only after
 * is_private_dir.
 */
#include "platform/app_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace quorvel::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty or relative values all count as absent; an empty value fails the '/' test too.
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  // HOME takes precedence over the password entry, and both must be absolute.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return std::filesystem::path(entry->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir(const std::string& identifier) {
  if (auto data_home = absolute_env("XDG_DATA_HOME")) return *data_home / identifier;
  if (auto home = home_dir()) return *home / ".local" / "share" / identifier;
  return std::nullopt;
}

std::optional<std::string> create_private_dir(const std::filesystem::path& folder) {
  std::error_code ec;
  // Parents get create_directories' default mode under the umask; only the last folder is made
  // with 0700.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return folder.parent_path().string() + ": " + ec.message();
  // An existing folder is accepted through EEXIST with its mode left unchanged; the next check
  // rejects a file of that name.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return folder.string() + ": " + std::strerror(errno);
  if (!std::filesystem::is_directory(folder, ec)) return folder.string() + ": not a directory";
  return std::nullopt;
}

bool is_private_dir(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat reports a symbolic link as a link, so S_ISDIR rejects it.
  if (lstat(folder.c_str(), &info) != 0) return false;
  // 077 masks every group and other permission bit, and any set bit fails the check.
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::optional<std::filesystem::path> runtime_dir() {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return runtime;
  // For example, uid 1000 gives /tmp/quorvel-1000.
  std::filesystem::path fallback = "/tmp/quorvel-" + std::to_string(getuid());
  mkdir(fallback.c_str(), 0700);  // an existing folder is checked below like a new one
  if (!is_private_dir(fallback)) return std::nullopt;
  return fallback;
}

}  // namespace quorvel::platform

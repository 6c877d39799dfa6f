// Where the program keeps its files: the application data folder (protected files, diagnostics,
// web-view storage) and the folder of the single-instance lock. Resolving touches no file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::platform {

// $XDG_DATA_HOME (an absolute path; otherwise ~/.local/share) joined with `identifier`.
// Nothing when no home folder can be found.
std::optional<std::filesystem::path> app_data_dir(const std::string& identifier);

// Creates `folder` and its missing parents; a folder it creates gets mode 0700. An error text on
// failure.
std::optional<std::string> create_private_dir(const std::filesystem::path& folder);

// True when `folder` is a real directory (not a symbolic link) owned by this user, and neither
// group nor others may touch it.
bool is_private_dir(const std::filesystem::path& folder);

// $XDG_RUNTIME_DIR when set to an absolute path; otherwise the per-user folder
// /tmp/quorvel-<uid>, created when missing and accepted only when it is private. Nothing when no
// trustworthy folder is available.
std::optional<std::filesystem::path> runtime_dir();

}  // namespace quorvel::platform

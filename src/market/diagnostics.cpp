/*
 * Appends one JSON line per diagnostic event to a per-process file in the app's diagnostics
 * folder. When the next line would push the file past kDiagnosticsLimit, the file is first rotated
 * into .1 and .2. Every append holds one process-wide mutex, so rendering, the size check,
 * rotation and the write happen as one step against other threads. Failures drop the line
 * silently: the public functions catch exceptions, and each failing file step just returns.
 */
#include "market/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>

#include "util/unique_fd.h"
#include "util/whole_milliseconds.h"

namespace quorvel {
namespace {

std::mutex& diagnostics_lock() {
  static std::mutex lock;
  return lock;
}

// Creates the folder and every missing parent, private to the user.
bool make_folders(const std::filesystem::path& folder) {
  // The path is rebuilt one part at a time, so each ancestor is created before its child; an
  // existing part (EEXIST) is passed over.
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return false;
  }
  struct stat info {};
  // EEXIST also comes back when a non-folder file sits at the path, so the final stat confirms
  // that the whole path is a directory.
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Removes or renames `from`; a file that is not there counts as done.
bool remove_if_present(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}
bool rename_if_present(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT;
}

// current -> .1 -> .2, the old .2 dropped. Any failed step stops the rotation (and the line).
bool rotate(const DiagnosticsFiles& files) {
  // The order matters: the oldest is removed first so .1 can take its name, then the current file
  // becomes .1, and the next append creates a fresh current file.
  return remove_if_present(files.oldest) && rename_if_present(files.previous, files.oldest) &&
         ::rename(files.current.c_str(), files.previous.c_str()) == 0;
}

void append_to(const std::filesystem::path& path, std::string_view line) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return;
  while (!line.empty()) {
    const ssize_t written = ::write(fd.get(), line.data(), line.size());
    // An interrupted write is retried and a short write loops to send the rest; any other error or
    // a zero-byte write stops.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::filesystem::path diagnostics_folder(const std::filesystem::path& data_dir) {
  return data_dir / "diagnostics";
}

DiagnosticsFiles diagnostics_files(const std::filesystem::path& folder, std::uint64_t process_id) {
  const std::string stem = "market-" + std::to_string(process_id);
  return {folder / (stem + ".jsonl"), folder / (stem + ".1.jsonl"), folder / (stem + ".2.jsonl")};
}

std::uint64_t unix_ms_now() {
  return whole_milliseconds(std::chrono::system_clock::now().time_since_epoch());
}

std::string render_diagnostics_line(std::uint64_t at_ms, std::string_view event,
                                    const nlohmann::json& details) {
  const nlohmann::json line = {{"at_ms", at_ms}, {"details", details}, {"event", event}};
  // The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
  // Object keys come out sorted, so the order on disk is at_ms, details, event.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// One append, with the diagnostics lock held.
void append_locked(const std::filesystem::path& folder, std::uint64_t process_id,
                   std::uint64_t at_ms, std::string_view event, const nlohmann::json& details) {
  const std::string line = render_diagnostics_line(at_ms, event, details);
  // A line longer than the limit could not fit even in an empty file, so it is dropped rather than
  // rotating for nothing.
  if (line.size() > kDiagnosticsLimit) return;
  if (!make_folders(folder)) return;
  const DiagnosticsFiles files = diagnostics_files(folder, process_id);
  struct stat current {};
  // With limit L and a current file of L-10 bytes, a 20-byte line rotates first, while a 10-byte
  // line is appended without rotation.
  if (::stat(files.current.c_str(), &current) == 0 &&
      static_cast<std::uint64_t>(current.st_size) + line.size() > kDiagnosticsLimit &&
      !rotate(files)) {
    return;
  }
  append_to(files.current, line);
}

}  // namespace

void append_diagnostics_line(const std::filesystem::path& folder, std::uint64_t process_id,
                             std::uint64_t at_ms, std::string_view event,
                             const nlohmann::json& details) {
  try {
    const std::lock_guard hold(diagnostics_lock());
    append_locked(folder, process_id, at_ms, event, details);
  } catch (const std::exception&) {
    // Out of memory while rendering, say: the line is dropped.
  }
}

void append_diagnostics(const AppHandle& app, std::string_view event,
                        const nlohmann::json& details) {
  // An empty data folder path turns diagnostics off for this app.
  if (app.data_dir.empty()) return;
  try {
    const std::lock_guard hold(diagnostics_lock());
    // The clock is read under the lock, so the lines of one file keep their time order.
    append_locked(diagnostics_folder(app.data_dir), static_cast<std::uint64_t>(::getpid()),
                  unix_ms_now(), event, details);
  } catch (const std::exception&) {
  }
}

}  // namespace quorvel

// The market diagnostics log: one file of JSON lines per process under the data folder's
// "diagnostics" folder, "market-<pid>.jsonl", rotated to ".1.jsonl" and ".2.jsonl" at 8 MiB.
// Each line is {"at_ms","details","event"} in compact JSON, keys in byte order, then "\n".
//
// Writing never fails towards the caller: any error on the way to the file drops the line.
// Nothing is kept open between lines; one process-wide lock serialises every append, rotation
// included, so lines never interleave. Files of other processes are never touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "main/app_handle.h"

namespace quorvel {

// The longest line written (its line feed included), and the largest size of a current file.
inline constexpr std::size_t kDiagnosticsLimit = 8 * 1024 * 1024;

// Appends one line to this process's log under app.data_dir. An empty data_dir drops the line.
// Blocking (file I/O): call it from a blocking job, the market worker or a renewal thread.
void append_diagnostics(const AppHandle& app, std::string_view event,
                        const nlohmann::json& details);

// The same with everything explicit: the "diagnostics" folder, the process id naming the files
// and the line's time. Tests use it to write as another process.
void append_diagnostics_line(const std::filesystem::path& folder, std::uint64_t process_id,
                             std::uint64_t at_ms, std::string_view event,
                             const nlohmann::json& details);

// The line as written, line feed included. Text that is not valid UTF-8 is replaced, never fails.
std::string render_diagnostics_line(std::uint64_t at_ms, std::string_view event,
                                    const nlohmann::json& details);

// data_dir/"diagnostics".
std::filesystem::path diagnostics_folder(const std::filesystem::path& data_dir);

// "market-<pid>.jsonl", "market-<pid>.1.jsonl", "market-<pid>.2.jsonl" in the folder.
struct DiagnosticsFiles {
  std::filesystem::path current;
  std::filesystem::path previous;
  std::filesystem::path oldest;
};
DiagnosticsFiles diagnostics_files(const std::filesystem::path& folder, std::uint64_t process_id);

// The wall clock in whole Unix milliseconds; 0 before 1970.
std::uint64_t unix_ms_now();

}  // namespace quorvel

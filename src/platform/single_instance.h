// One running instance per user: an exclusive flock on "QuorvelIdentityV1.lock" in the runtime
// folder. The lock belongs to the open file, so it goes away with the process however it ends.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "util/unique_fd.h"

namespace quorvel::platform {

inline constexpr const char* instance_lock_name = "QuorvelIdentityV1.lock";

class SingleInstance {
 public:
  enum class Outcome {
    first,            // this process holds the lock
    already_running,  // another process holds it
    unavailable,      // no lock could be taken (no folder, file not openable, ...)
  };

  // Takes the lock in `folder`, never waiting for it.
  static SingleInstance acquire(const std::filesystem::path& folder);
  // Takes the lock in runtime_dir(); no such folder gives `unavailable`.
  static SingleInstance acquire();

  // The lock is released when the object holding it goes away.
  SingleInstance(SingleInstance&& other) noexcept = default;
  SingleInstance& operator=(SingleInstance&&) = delete;

  Outcome outcome() const { return outcome_; }
  // Why the lock is `unavailable` (the path and the system's error); empty otherwise.
  const std::string& reason() const { return reason_; }

 private:
  SingleInstance(Outcome outcome, UniqueFd fd, std::string reason = {})
      : outcome_(outcome), fd_(std::move(fd)), reason_(std::move(reason)) {}
  Outcome outcome_;
  UniqueFd fd_;
  std::string reason_;
};

}  // namespace quorvel::platform

#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/app_folders.h"

namespace quorvel::platform {

SingleInstance SingleInstance::acquire(const std::filesystem::path& folder) {
  const auto path = folder / instance_lock_name;
  // Close-on-exec: the web view's helper processes must not inherit (and keep) the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return SingleInstance(Outcome::unavailable, -1);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Outcome outcome = errno == EWOULDBLOCK ? Outcome::already_running : Outcome::unavailable;
    close(fd);
    return SingleInstance(outcome, -1);
  }
  return SingleInstance(Outcome::first, fd);
}

SingleInstance SingleInstance::acquire() {
  auto folder = runtime_dir();
  if (!folder) return SingleInstance(Outcome::unavailable, -1);
  return acquire(*folder);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : outcome_(other.outcome_), fd_(other.fd_) {
  other.fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace quorvel::platform

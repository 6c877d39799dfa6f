#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/app_folders.h"

namespace quorvel::platform {

SingleInstance SingleInstance::acquire(const std::filesystem::path& folder) {
  const auto path = folder / instance_lock_name;
  // Close-on-exec: the web view's helper processes must not inherit (and keep) the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return SingleInstance(Outcome::unavailable, -1,
                          "cannot open " + path.string() + ": " + std::strerror(errno));
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return SingleInstance(Outcome::already_running, -1);
    return SingleInstance(Outcome::unavailable, -1,
                          "cannot lock " + path.string() + ": " + std::strerror(error));
  }
  return SingleInstance(Outcome::first, fd);
}

SingleInstance SingleInstance::acquire() {
  auto folder = runtime_dir();
  if (!folder) return SingleInstance(Outcome::unavailable, -1, "no private runtime folder");
  return acquire(*folder);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : outcome_(other.outcome_), fd_(other.fd_), reason_(std::move(other.reason_)) {
  other.fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace quorvel::platform

/*
 * Decides whether this process is the user's first instance by taking a non-blocking exclusive
 * flock on a lock file. The open descriptor is moved into the returned object, so the lock lasts
 * exactly as long as that object, and only the unavailable outcome carries a reason.
 */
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
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    return SingleInstance(Outcome::unavailable, UniqueFd(),
                          "cannot open " + path.string() + ": " + std::strerror(errno));
  }
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, which means another
  // instance; errno is saved before strerror and the string building can change it.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return SingleInstance(Outcome::already_running, UniqueFd());
    return SingleInstance(Outcome::unavailable, UniqueFd(),
                          "cannot lock " + path.string() + ": " + std::strerror(error));
  }
  return SingleInstance(Outcome::first, std::move(fd));
}

SingleInstance SingleInstance::acquire() {
  auto folder = runtime_dir();
  if (!folder) return SingleInstance(Outcome::unavailable, UniqueFd(), "no private runtime folder");
  return acquire(*folder);
}

}  // namespace quorvel::platform

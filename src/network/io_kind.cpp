/*
 * Translates an errno value into the I/O category name that the HTTP client records in
 * TransportFailure::io_kind, as one switch with no state.
 */
#include "network/io_kind.h"

#include <cerrno>

namespace quorvel {

std::string_view io_error_kind(int os_error) {
  // Each case label must be a different number on the build platform or the switch would not
  // compile, so an alias with the same value as a listed name gets no case of its own.
  switch (os_error) {
    // Distinct errno values may share one name: EPERM and EACCES both report "PermissionDenied".
    case EPERM:
    case EACCES:
      return "PermissionDenied";
    case ENOENT:
      return "NotFound";
    case EINTR:
      return "Interrupted";
    case E2BIG:
      return "ArgumentListTooLong";
    case EAGAIN:
      return "WouldBlock";
    case ENOMEM:
      return "OutOfMemory";
    case EBUSY:
      return "ResourceBusy";
    case EEXIST:
      return "AlreadyExists";
    case EXDEV:
      return "CrossesDevices";
    case ENOTDIR:
      return "NotADirectory";
    case EISDIR:
      return "IsADirectory";
    case EINVAL:
      return "InvalidInput";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case EFBIG:
      return "FileTooLarge";
    case ENOSPC:
      return "StorageFull";
    case ESPIPE:
      return "NotSeekable";
    case EROFS:
      return "ReadOnlyFilesystem";
    case EMLINK:
      return "TooManyLinks";
    case EMFILE:
      return "TooManyOpenFiles";
    case EPIPE:
      return "BrokenPipe";
    case EDEADLK:
      return "Deadlock";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENOSYS:
      return "Unsupported";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case ELOOP:
      return "FilesystemLoop";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ECONNRESET:
      return "ConnectionReset";
    case ENOTCONN:
      return "NotConnected";
    // The same "TimedOut" name that classify gives a libcurl timeout without an operating-system
    // error.
    case ETIMEDOUT:
      return "TimedOut";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case EINPROGRESS:
      return "InProgress";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case EDQUOT:
      return "QuotaExceeded";
    // Any value not listed, 0 and negative numbers included, lands here.
    default:
      return "Uncategorized";
  }
}

}  // namespace quorvel

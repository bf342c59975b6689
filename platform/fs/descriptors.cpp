#include "platform/fs/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int SetCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return -errno;
  if ((flags & FD_CLOEXEC) == 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return -errno;
  return 0;
}

int OpenRegularFileForReading(const std::string& path, struct stat* st) {
  // Non-blocking, so that opening a FIFO without a writer returns at once;
  // no controlling terminal is taken from a terminal device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -errno;
  int rc = 0;
  if (::fstat(fd, st) != 0) {
    rc = -errno;
  } else if (S_ISDIR(st->st_mode)) {
    rc = -EISDIR;
  } else if (!S_ISREG(st->st_mode)) {
    rc = -EINVAL;
  } else {
    // Reads of a regular file never block; clear the flag for clarity of the
    // caller's later calls (sendfile and the like).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (rc != 0) {
    ::close(fd);
    return rc;
  }
  return fd;
}

}  // namespace platform

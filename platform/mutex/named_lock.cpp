/*
 * Opens the lock file inside the checked folder and tries flock on it; the returned descriptor is
 * the lock, and closing it is the release.
 */
#include "platform/mutex/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/mutex/lock_folder.h"

namespace platform {

int AcquireNamedLock(const std::string& name, int* fd) {
  *fd = -1;
  const int dir = OpenLockFolder();
  if (dir < 0) return dir;
  const std::string file = EscapeLockName(name);
  const int lock_fd = ::openat(dir, file.c_str(),
                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  // Saved first, since close may change errno.
  const int open_errno = errno;
  ::close(dir);
  if (lock_fd < 0) return -open_errno;
  struct stat st;
  if (::fstat(lock_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(lock_fd);
    return -EINVAL;
  }
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    const int e = errno;
    if (e == EINTR) continue;
    ::close(lock_fd);
    // Busy is positive, so callers can tell it from the negative error codes.
    return e == EWOULDBLOCK ? kNamedLockBusy : -e;
  }
  *fd = lock_fd;
  return 0;
}

void ReleaseNamedLock(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform

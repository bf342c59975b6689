/*
 * Repeats pread and pwrite until the whole length is moved; the descriptor's own file position is
 * neither used nor changed, so calls sharing a descriptor do not disturb each other's offsets.
 */
#include "platform/fs/positional_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

size_t ReadAt(int fd, void* buf, size_t len, int64_t offset) {
  size_t done = 0;
  while (done < len) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buf) + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // End of file leaves errno untouched, so an older value may still be there unless the caller
    // cleared it.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t WriteAt(int fd, const void* buf, size_t len, int64_t offset) {
  size_t done = 0;
  while (done < len) {
    const ssize_t n =
        ::pwrite(fd, static_cast<const char*>(buf) + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      errno = EIO;  // no progress and no error: give up rather than spin
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace platform

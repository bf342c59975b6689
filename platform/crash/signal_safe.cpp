/*
 * Moves raw bytes with direct system calls and stack variables only: no heap, no locks, no stdio
 * buffers.
 */
#include "platform/crash/detail/signal_safe.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace detail {

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The kernel does the copying, so an unmapped address makes the call fail and gives 0 here, where
// a plain dereference would raise SIGSEGV.
size_t ReadOwnMemory(uint64_t address, void* out, size_t size) {
  struct iovec local{out, size};
  struct iovec remote{reinterpret_cast<void*>(address), size};
  ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t ReadFileInto(const char* path, char* out, size_t cap) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t len = 0;
  while (len < cap) {
    ssize_t n = read(fd, out + len, cap - len);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error end the loop alike; the bytes read so far are returned, without
    // a terminator.
    if (n <= 0) break;
    len += static_cast<size_t>(n);
  }
  close(fd);
  return len;
}

}  // namespace detail
}  // namespace platform

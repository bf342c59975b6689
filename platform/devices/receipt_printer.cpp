#include "platform/devices/receipt_printer.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform::devices {

int WriteToPrinter(const std::string& path, std::string_view bytes, int pause_ms) {
  // O_NONBLOCK only for the open: a FIFO without reader answers ENXIO instead
  // of waiting for one; the writes themselves block as usual.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  int rc = 0;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) rc = -errno;
  size_t done = 0;
  while (rc == 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      rc = n < 0 ? -errno : -EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A terminal (a serial printer) is drained; other files have nothing to drain.
  if (rc == 0 && ::isatty(fd) == 1 && ::tcdrain(fd) != 0 && errno != EINTR) rc = -errno;
  if (::close(fd) != 0 && rc == 0 && errno != EINTR) rc = -errno;
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  return rc;
}

}  // namespace platform::devices

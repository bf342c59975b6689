#include "platform/devices/customer_display.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform::devices {

int ConfigureDisplayLine(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return -errno;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
  tio.c_cc[VSTART] = 0x13;
  tio.c_cc[VSTOP] = 0x19;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, B2400) != 0 || ::cfsetospeed(&tio, B2400) != 0) return -errno;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return -errno;
  // Modem lines: a pty or a USB adapter without them answers ENOTTY/EINVAL.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return -errno;
  return 0;
}

CustomerDisplay::~CustomerDisplay() { Close(); }

void CustomerDisplay::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  CloseLocked();
}

bool CustomerDisplay::IsOpen() {
  std::lock_guard<std::mutex> hold(mutex_);
  return fd_ >= 0;
}

void CustomerDisplay::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

int CustomerDisplay::OpenLocked(const std::string& path) {
  // Never created; non-blocking so that a port waiting for carrier does not
  // hold the caller (the bridge's loop thread).
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  if (::isatty(fd) != 1) {
    ::close(fd);
    return -ENOTTY;
  }
  // Not shared: a second opener (another client) is refused by the driver.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int rc = -errno;
    ::close(fd);
    return rc;
  }
  int rc = ConfigureDisplayLine(fd);
  const int flags = rc == 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (rc == 0 && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) rc = -errno;
  if (rc != 0) {
    ::close(fd);
    return rc;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

int CustomerDisplay::Write(const std::string& path, std::string_view bytes, int pause_ms) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (fd_ >= 0 && path_ != path) CloseLocked();
  if (fd_ < 0) {
    const int rc = OpenLocked(path);
    if (rc != 0) return rc;
  }
  int rc = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      rc = n < 0 ? -errno : -EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (rc == 0 && ::tcdrain(fd_) != 0 && errno != EINTR) rc = -errno;
  // A port that failed (unplugged adapter, hung-up pty) is opened again next time.
  if (rc != 0) CloseLocked();
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  return rc;
}

}  // namespace platform::devices

/*
 * Carries a one-byte wake request over a Unix stream socket in the lock folder. Both sides derive
 * the same path from the mutex name through SocketAddress, so they need no other shared state. The
 * listener binds that path, then accepts one connection per wait and checks its byte; the sender
 * connects, sends the byte and closes.
 */
#include "platform/mutex/wake_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/mutex/lock_folder.h"

namespace platform {
namespace {

constexpr char kWakeByte = 'W';

int SocketAddress(const std::string& name, sockaddr_un* addr, std::string* path) {
  const int dir = OpenLockFolder();  // creates and checks the folder
  if (dir < 0) return dir;
  ::close(dir);
  *path = LockFolderPath() + "/" + EscapeLockName(name) + ".sock";
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The path must leave room for the terminating null, which the copy below includes.
  if (path->size() >= sizeof addr->sun_path) return -ENAMETOOLONG;
  std::memcpy(addr->sun_path, path->c_str(), path->size() + 1);
  return 0;
}

bool WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

WakeListener::~WakeListener() { Close(); }

int WakeListener::Listen(const std::string& name) {
  Close();
  sockaddr_un addr;
  std::string path;
  int rc = SocketAddress(name, &addr, &path);
  if (rc != 0) return rc;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -errno;
  ::unlink(path.c_str());
  // bind refuses a path that already exists, even with nobody listening, hence the unlink before
  // it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    rc = -errno;
    ::close(fd);
    return rc;
  }
  // Set only after success, so a failed Listen leaves the listener closed.
  fd_ = fd;
  path_ = path;
  return 0;
}

bool WakeListener::WaitForWake(int timeout_ms) {
  if (fd_ < 0 || !WaitReadable(fd_, timeout_ms)) return false;
  const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (conn < 0) return false;
  char byte = 0;
  // A client that connects but sends nothing holds up the caller for 200 ms at most.
  const bool got = WaitReadable(conn, 200) && ::read(conn, &byte, 1) == 1 && byte == kWakeByte;
  ::close(conn);
  return got;
}

// Call before releasing the named lock: the unlink goes by path and would remove the next holder's
// socket.
void WakeListener::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

bool SendWake(const std::string& name, int timeout_ms) {
  sockaddr_un addr;
  std::string path;
  if (SocketAddress(name, &addr, &path) != 0) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok && errno == EAGAIN) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    ok = ::poll(&p, 1, timeout_ms) > 0 &&
         ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
  ok = ok && ::send(fd, &kWakeByte, 1, MSG_NOSIGNAL) == 1;
  ::close(fd);
  return ok;
}

}  // namespace platform

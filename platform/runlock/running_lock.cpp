#include "platform/runlock/running_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

RunningLock::RunningLock(std::string install_folder) {
  path_ = std::move(install_folder);
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += kFileName;
}

RunningLock::~RunningLock() { Unlock(); }

bool RunningLock::TryLockShared() { return TryLock(LOCK_SH); }
bool RunningLock::TryLockExclusive() { return TryLock(LOCK_EX); }

bool RunningLock::TryLock(int operation) {
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A folder the user may not write to still lets an existing file be locked.
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) return false;
  }
  int rc;
  do {
    rc = ::flock(fd_, operation | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    held_ = true;
    return true;
  }
  // flock may drop a held lock while converting it; report what remains.
  if (held_) {
    int again;
    do {
      again = ::flock(fd_, (operation == LOCK_EX ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } while (again != 0 && errno == EINTR);
    held_ = again == 0;
  }
  if (!held_) Unlock();
  return false;
}

void RunningLock::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace platform

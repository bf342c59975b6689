// The "running" lock file in the installation folder, beside portable.ini.
// Every client holds it shared for as long as it runs; the updater takes it
// exclusively before it replaces files, so that a running client is seen also
// when clients do not keep the instance mutex (multiple-instance mode).
// The file is opened with O_CLOEXEC: a spawned child never inherits the lock.
#pragma once

#include <string>

namespace platform {

class RunningLock {
 public:
  // The lock file's name inside the installation folder.
  static constexpr const char* kFileName = "running";

  explicit RunningLock(std::string install_folder);
  ~RunningLock();
  RunningLock(const RunningLock&) = delete;
  RunningLock& operator=(const RunningLock&) = delete;

  // Non-blocking. False when another process holds the lock in a conflicting
  // mode or the file cannot be opened. Calling again converts the held lock.
  [[nodiscard]] bool TryLockShared();
  [[nodiscard]] bool TryLockExclusive();
  // Releases the lock and closes the file; harmless when nothing is held.
  void Unlock();
  bool IsHeld() const { return held_; }

 private:
  bool TryLock(int operation);

  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace platform

// A local socket beside a named mutex through which a second start of the
// program asks the running one to come to the front. The socket lives in the
// lock folder (mode 0700), so only the same user can reach it.
#pragma once

#include <string>

namespace platform {

class WakeListener {
 public:
  WakeListener() = default;
  ~WakeListener();
  WakeListener(const WakeListener&) = delete;
  WakeListener& operator=(const WakeListener&) = delete;

  // Listens on the socket of `name`. Call only while holding the named lock of
  // the same name: a socket left by an earlier holder is replaced. 0 or -errno.
  [[nodiscard]] int Listen(const std::string& name);

  // Waits up to `timeout_ms` for one wake request; true when one arrived.
  // Blocks; call from the thread that owns the listener.
  bool WaitForWake(int timeout_ms);

  // The listening descriptor, for a caller's own poll loop (-1 when closed).
  int fd() const { return fd_; }

  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Asks the holder of `name` to come to the front; true when it was reached.
// Waits at most `timeout_ms`.
bool SendWake(const std::string& name, int timeout_ms);

}  // namespace platform

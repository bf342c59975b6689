// When an accepted peer link last brought a request; the listener closes links
// that stay idle too long. Touched on the I/O thread, read by the listener's
// sweep (same thread) and by tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace util {

class PeerLinkActivity {
 public:
  PeerLinkActivity() { Touch(); }
  void Touch() { last_ms_.store(Now(), std::memory_order_relaxed); }
  int64_t IdleMillis() const { return Now() - last_ms_.load(std::memory_order_relaxed); }

 private:
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::atomic<int64_t> last_ms_{0};
};

using PeerLinkActivityPtr = std::shared_ptr<PeerLinkActivity>;

}  // namespace util

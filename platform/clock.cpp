#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::function<int64_t()>& Override() {
  static std::function<int64_t()> f;
  return f;
}
std::atomic<bool> g_overridden{false};
}  // namespace

int64_t NowMillis() {
  if (g_overridden.load(std::memory_order_acquire)) return Override()();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SetClockForTesting(std::function<int64_t()> now_millis) {
  g_overridden.store(false, std::memory_order_release);
  Override() = std::move(now_millis);
  if (Override()) g_overridden.store(true, std::memory_order_release);
}

}  // namespace platform

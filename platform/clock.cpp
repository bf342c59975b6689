/*
 * Answers wall-clock and steady-tick reads from the system clocks unless a replacement function is
 * installed. Each clock pairs a function with an atomic flag; a reader tests the flag and calls
 * the function only when it is set.
 */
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
std::function<uint64_t()>& TickOverride() {
  static std::function<uint64_t()> f;
  return f;
}
std::atomic<bool> g_tick_overridden{false};
}  // namespace

int64_t NowMillis() {
  if (g_overridden.load(std::memory_order_acquire)) return Override()();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SetClockForTesting(std::function<int64_t()> now_millis) {
  g_overridden.store(false, std::memory_order_release);
  Override() = std::move(now_millis);
  // This release store pairs with the acquire load in NowMillis, so a reader that sees the flag
  // set here also sees the finished function; an empty one leaves it down.
  if (Override()) g_overridden.store(true, std::memory_order_release);
}

uint64_t TickMillis() {
  if (g_tick_overridden.load(std::memory_order_acquire)) return TickOverride()();
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetTickForTesting(std::function<uint64_t()> tick_millis) {
  g_tick_overridden.store(false, std::memory_order_release);
  TickOverride() = std::move(tick_millis);
  if (TickOverride()) g_tick_overridden.store(true, std::memory_order_release);
}

}  // namespace platform

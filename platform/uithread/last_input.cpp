/*
 * Keeps the last input tick in one atomic, where the largest value means that nothing was noted
 * yet.
 */
#include "platform/uithread/last_input.h"

#include <atomic>
#include <limits>

#include "platform/clock.h"

namespace platform {
namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
std::atomic<uint64_t> g_last_input{kNone};

}  // namespace

uint64_t LastInputTick() {
  uint64_t last = g_last_input.load(std::memory_order_acquire);
  if (last != kNone) return last;
  // The first reader fixes the start; a note that came meanwhile wins.
  const uint64_t start = TickMillis();
  // On failure the exchange loads the winning tick into last, so concurrent first readers return
  // the same start.
  if (g_last_input.compare_exchange_strong(last, start, std::memory_order_acq_rel)) return start;
  return last;
}

void NoteUserInput() { g_last_input.store(TickMillis(), std::memory_order_release); }

void SetLastInputTick(uint64_t tick) {
  // The reserved value would read as unset, so it is stored one lower.
  g_last_input.store(tick == kNone ? kNone - 1 : tick, std::memory_order_release);
}

}  // namespace platform

// The one source of "now" for the whole client, so that time texts, expiries
// and time-outs can be tested at fixed instants.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since 1970-01-01 UTC. Thread-safe.
int64_t NowMillis();

// Replaces the clock (tests only); an empty function restores the system clock.
// Not to be called while other threads read the clock.
void SetClockForTesting(std::function<int64_t()> now_millis);

// Milliseconds of a steady clock (from an arbitrary start, never going back,
// never wrapping): the tick of elapsed-time reckonings. Thread-safe.
uint64_t TickMillis();

// Replaces the tick (tests only); an empty function restores the steady clock.
// Not to be called while other threads read the tick.
void SetTickForTesting(std::function<uint64_t()> tick_millis);

}  // namespace platform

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

}  // namespace platform

// Internal to the crash facility: what InstallAltSignalStack recorded about
// the calling thread. Safe to call from a signal handler.
#pragma once

#include <cstdint>

namespace platform {
namespace detail {

// The calling thread's stack [low, high); false when it was never recorded.
bool CurrentThreadStackBounds(uintptr_t* low, uintptr_t* high);

}  // namespace detail
}  // namespace platform

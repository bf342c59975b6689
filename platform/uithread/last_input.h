// When the user last touched the keyboard or mouse of this client, on the
// steady tick of platform/clock.h. The UI loop notes each input event; the
// facade's status thread reads it to tell an idle user (away) from an
// active one. Until the first note the start of the process counts as input.
// Thread-safe (one atomic).
#pragma once

#include <cstdint>

namespace platform {

// The tick of the last input.
uint64_t LastInputTick();
// An input event now.
void NoteUserInput();
// Puts the last input at `tick` (the driver's `idle`, tests).
void SetLastInputTick(uint64_t tick);

}  // namespace platform

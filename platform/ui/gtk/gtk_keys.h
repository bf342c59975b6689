#pragma once
// GDK's keys as the toolkit's: modifier bits (kMod of messages.h) and virtual
// keys, shared by the backend's windows and the page views on them.
#include <cstdint>

namespace platform::ui::gtk {

// The kModShift, kModControl and kModAlt bits of a GDK modifier state.
uint32_t Modifiers(unsigned state);
// A GDK key value as the toolkit's virtual key; 0 for keys it has no code for.
uint32_t VirtualKey(unsigned keyval);

}  // namespace platform::ui::gtk

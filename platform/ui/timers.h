#pragma once
// The one clock behind every toolkit timer, and the timers themselves.
//
// The clock is real (the steady tick) or virtual: tests switch it on and move
// it with AdvanceClock, which fires the calling thread's due timers in order
// of their due times. A timer whose period passed several times while its
// loop was busy fires once when the loop comes back (its next due time is
// reckoned from that moment, not from the missed one).
//
// Timers belong to the thread that set them and fire only there, inside the
// toolkit's loops (Run, RunModal, Settle) or AdvanceClock. A window timer
// sends WM_TIMER with its id to its window; a control timer gives its control
// a timer event (weakly held: a control that is gone takes its timers along).
#include <cstdint>
#include <functional>

#include "platform/uithread/window.h"

namespace platform::ui {

// Milliseconds of the toolkit's clock.
uint64_t ClockNow();
// Switches the virtual clock on (starting at the real tick's value) or off.
void UseVirtualClock(bool on);
bool IsVirtualClock();
// Moves the virtual clock forward, firing the calling thread's timers that
// fall due on the way, each at its due time. Without the virtual clock: does nothing.
void AdvanceClock(uint64_t ms);
// Moves the virtual clock forward without firing anything, as a loop that is
// busy for that long would see it.
void SkipClock(uint64_t ms);

// What fires when a timer falls due (on the owner thread).
using TimerAction = std::function<void()>;

// A timer key: window timers use (window, 0, id), control timers
// (manager id, control id, id). Setting an existing key restarts it.
struct TimerKey {
  uint64_t owner = 0;
  uint64_t control = 0;
  uint32_t id = 0;
  uint32_t kind = 0;  // 0 window timer, 1 control timer, 2 toolkit-internal
  bool operator==(const TimerKey& o) const {
    return owner == o.owner && control == o.control && id == o.id && kind == o.kind;
  }
};

// On the owner thread. ms 0 counts as 1.
void StartTimer(const TimerKey& key, uint32_t ms, TimerAction action);
bool StopTimer(const TimerKey& key);
// Stops every timer of an owner (a window or manager going away), or of one control.
void StopTimersOf(uint32_t kind, uint64_t owner, uint64_t control = 0, bool any_control = true);
bool HasTimer(const TimerKey& key);

// Fires the calling thread's timers due now; each at most once per call.
// True when one fired.
bool FireDueTimers();
// Milliseconds until the calling thread's next timer is due (0: due now), -1 when none.
int64_t NextTimerDelay();
size_t TimerCount();
// The shortest period among the calling thread's timers, -1 when none.
int64_t ShortestTimerPeriod();

// Window timers (WM_TIMER with the id); false for a handle naming no window of this thread.
bool SetWindowTimer(WindowHandle window, uint32_t id, uint32_t ms);
bool KillWindowTimer(WindowHandle window, uint32_t id);

}  // namespace platform::ui

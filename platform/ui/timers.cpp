/*
 * Runs periodic timers kept in a list per thread, against a clock that is either real or moved by
 * hand. Nothing fires by itself: a thread asks NextTimerDelay how long it may wait and calls
 * FireDueTimers, which runs the due actions on that same thread. The clock mode and virtual time
 * are shared by the whole process, but AdvanceClock fires the calling thread's timers and no
 * others.
 */
#include "platform/ui/timers.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtual_now{0};

struct Timer {
  TimerKey key;
  uint32_t period = 1;
  uint64_t due = 0;
  uint64_t seq = 0;  // start order: the tie-breaker between equal due times
  std::shared_ptr<TimerAction> action;
};

struct ThreadTimers {
  std::vector<Timer> timers;
  uint64_t next_seq = 1;
  uint64_t round = 0;
};

ThreadTimers& Mine() {
  thread_local ThreadTimers t;
  return t;
}

// The earliest timer due at or before `now`, skipping those in `fired`.
Timer* EarliestDue(ThreadTimers& t, uint64_t now, const std::vector<uint64_t>& fired) {
  Timer* best = nullptr;
  for (Timer& x : t.timers) {
    if (x.due > now) continue;
    if (std::find(fired.begin(), fired.end(), x.seq) != fired.end()) continue;
    if (!best || x.due < best->due || (x.due == best->due && x.seq < best->seq)) best = &x;
  }
  return best;
}

}  // namespace

uint64_t ClockNow() {
  return g_virtual.load(std::memory_order_acquire) ? g_virtual_now.load(std::memory_order_acquire)
                                                  : platform::TickMillis();
}

void UseVirtualClock(bool on) {
  if (on == g_virtual.load()) return;
  // The virtual clock starts from the real time and is set before the switch, so existing due
  // times keep their meaning and readers don't see a stale value.
  if (on) g_virtual_now.store(platform::TickMillis());
  g_virtual.store(on, std::memory_order_release);
}

bool IsVirtualClock() { return g_virtual.load(std::memory_order_acquire); }

// Moves time without firing; a later FireDueTimers then runs an overdue timer once, however many
// periods were skipped.
void SkipClock(uint64_t ms) {
  if (IsVirtualClock()) g_virtual_now.fetch_add(ms);
}

void AdvanceClock(uint64_t ms) {
  if (!IsVirtualClock()) return;
  const uint64_t target = g_virtual_now.load() + ms;
  for (;;) {
    // The next due time on the way: step there and fire what is due then.
    uint64_t next = target;
    // An overdue timer counts as due now, which keeps the clock from stepping back. From 1000,
    // advancing 250 with a 100 ms timer due at 1100 stops at 1100, 1200 and 1250 and fires twice.
    for (const Timer& x : Mine().timers) next = std::min(next, std::max(x.due, g_virtual_now.load()));
    g_virtual_now.store(next);
    FireDueTimers();
    if (next >= target) break;
  }
}

void StartTimer(const TimerKey& key, uint32_t ms, TimerAction action) {
  ThreadTimers& t = Mine();
  // A period of at least 1 puts the next due time after the present, without which AdvanceClock
  // could loop forever at one instant.
  const uint32_t period = ms == 0 ? 1 : ms;
  Timer fresh;
  fresh.key = key;
  fresh.period = period;
  fresh.due = ClockNow() + period;
  fresh.seq = t.next_seq++;
  fresh.action = std::make_shared<TimerAction>(std::move(action));
  for (Timer& x : t.timers) {
    if (x.key == key) {
      // Restarting a key replaces its timer, action and due time included, and the new seq puts it
      // behind others due at the same moment.
      x = std::move(fresh);
      return;
    }
  }
  t.timers.push_back(std::move(fresh));
}

bool StopTimer(const TimerKey& key) {
  auto& v = Mine().timers;
  auto it = std::find_if(v.begin(), v.end(), [&](const Timer& x) { return x.key == key; });
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

// With any_control set, the control argument is ignored.
void StopTimersOf(uint32_t kind, uint64_t owner, uint64_t control, bool any_control) {
  auto& v = Mine().timers;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [&](const Timer& x) {
                           return x.key.kind == kind && x.key.owner == owner &&
                                  (any_control || x.key.control == control);
                         }),
          v.end());
}

bool HasTimer(const TimerKey& key) {
  for (const Timer& x : Mine().timers)
    if (x.key == key) return true;
  return false;
}

bool FireDueTimers() {
  ThreadTimers& t = Mine();
  // Read once per pass: a fired timer's next due time lies beyond it, so slow actions can't keep
  // the loop going.
  const uint64_t now = ClockNow();
  std::vector<uint64_t> fired;
  for (;;) {
    Timer* x = EarliestDue(t, now, fired);
    if (!x) break;
    // The next tick is one period from now: ticks missed while busy collapse into this one.
    x->due = now + x->period;
    fired.push_back(x->seq);
    std::shared_ptr<TimerAction> action = x->action;  // the timer may be stopped while it runs
    // x must not be used from here on, since an action that starts or stops timers can move or
    // erase the vector's elements.
    if (*action) (*action)();
  }
  return !fired.empty();
}

// -1 means no timers, 0 one already due. With the clock at 1000 and timers due at 1040 and 1100
// the answer is 40.
int64_t NextTimerDelay() {
  const auto& v = Mine().timers;
  if (v.empty()) return -1;
  const uint64_t now = ClockNow();
  uint64_t best = UINT64_MAX;
  for (const Timer& x : v) best = std::min(best, x.due);
  return best <= now ? 0 : static_cast<int64_t>(best - now);
}

size_t TimerCount() { return Mine().timers.size(); }

// Looks at the periods, not at the time left; -1 without timers.
int64_t ShortestTimerPeriod() {
  int64_t best = -1;
  for (const Timer& x : Mine().timers)
    if (best < 0 || x.period < best) best = x.period;
  return best;
}

bool SetWindowTimer(WindowHandle window, uint32_t id, uint32_t ms) {
  if (!Window::FromHandle(window)) return false;
  // Captures the handle and looks the window up at each tick, because the window may be gone by
  // then. In that case the action removes its own timer, which works because FireDueTimers holds a
  // reference to the action while it runs.
  StartTimer(TimerKey{window, 0, id, 0}, ms, [window, id] {
    if (Window* w = Window::FromHandle(window)) w->SendMessage(WM_TIMER, id, 0);
    else StopTimersOf(0, window);
  });
  return true;
}

bool KillWindowTimer(WindowHandle window, uint32_t id) { return StopTimer(TimerKey{window, 0, id, 0}); }

}  // namespace platform::ui

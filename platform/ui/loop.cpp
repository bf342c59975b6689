#include "platform/ui/loop.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/timers.h"
#include "platform/uithread/dispatcher.h"

namespace platform::ui {
namespace {

using Steady = std::chrono::steady_clock;

// The calling thread's dispatcher: the one it made, else one the toolkit
// makes for the thread's life.
Dispatcher& ThreadDispatcher() {
  if (Dispatcher* d = Dispatcher::Current()) return *d;
  // The thread's record first: thread-local objects end in reverse order, so
  // it outlives the dispatcher, whose end still uses it.
  AttachCurrentThread();
  thread_local std::unique_ptr<Dispatcher> own;
  own = std::make_unique<Dispatcher>();
  return *own;
}

size_t Waiting() {
  MessageQueue* q = CurrentQueue();
  return q ? q->Size() : 0;
}

// Timers and notifications; true when anything ran.
bool RunTimersAndNotifications() {
  bool ran = FireDueTimers();
  ran = PaintManager::DeliverAllAsyncNotifications() || ran;
  return ran;
}

// Milliseconds a loop may sleep: until the next timer (the virtual clock
// never moves while the loop sleeps, so its timers do not bound the wait).
int SleepBound(int limit) {
  const int64_t next = IsVirtualClock() ? -1 : NextTimerDelay();
  if (next < 0) return limit;
  if (limit < 0 || next < limit) return static_cast<int>(next);
  return limit;
}

void WaitFd(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do rc = poll(&p, 1, timeout_ms); while (rc < 0 && errno == EINTR);
}

thread_local LoopPump* t_pump = nullptr;
// A quit that a pump's source took, for the loop that runs (Run takes it;
// nested loops end and leave it).
struct QuitTaken {
  bool taken = false;
  int code = 0;
};
thread_local QuitTaken t_quit;

bool TakeQuit(int* code) {
  if (!t_quit.taken) return false;
  t_quit.taken = false;
  *code = t_quit.code;
  return true;
}

}  // namespace

void InstallLoopPump(LoopPump* pump) { t_pump = pump; }

bool ServeUiThread() {
  Dispatcher& d = ThreadDispatcher();
  bool ran = Waiting() > 0;
  int code = 0;
  if (d.DispatchPending(&code)) {
    t_quit.taken = true;
    t_quit.code = code;
    return true;
  }
  ran = RunTimersAndNotifications() || ran;
  return ran;
}

int64_t UiThreadReadyIn() {
  if (Waiting() > 0 || PaintManager::AnyAsyncNotifications()) return 0;
  const int64_t next = NextTimerDelay();
  if (IsVirtualClock()) return next == 0 ? 0 : -1;  // only the test moves it
  return next;
}

int UiThreadWakeFd() { return ThreadDispatcher().WakeFd(); }

bool RunPending() {
  if (LoopPump* p = t_pump) return p->Iterate(0);
  Dispatcher& d = ThreadDispatcher();
  bool ran = Waiting() > 0;
  int code = 0;
  if (d.DispatchPending(&code)) {
    PostQuitToThread(CurrentThreadId(), code);  // not ours to take
    return true;
  }
  ran = RunTimersAndNotifications() || ran;
  return ran;
}

int Run() {
  if (LoopPump* p = t_pump) {
    for (;;) {
      int code = 0;
      if (TakeQuit(&code)) return code;
      p->Iterate(-1);
    }
  }
  Dispatcher& d = ThreadDispatcher();
  for (;;) {
    int code = 0;
    if (d.DispatchPending(&code)) return code;
    RunTimersAndNotifications();
    if (Waiting() > 0 || PaintManager::AnyAsyncNotifications()) continue;
    WaitFd(d.WakeFd(), SleepBound(-1));
  }
}

void PostQuit(int code) { PostQuitToThread(CurrentThreadId(), code); }

ModalEnd RunModal(const std::function<bool()>& done, int timeout_ms) {
  Dispatcher& d = ThreadDispatcher();
  const bool limited = timeout_ms >= 0;
  const auto deadline = Steady::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
  auto left = [&]() -> int {
    if (!limited) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(ms);
  };
  if (LoopPump* p = t_pump) {
    for (;;) {
      if (done && done()) return ModalEnd::kDone;
      if (t_quit.taken) return ModalEnd::kQuit;  // left for the outer loop
      const int remaining = left();
      if (remaining == 0) return ModalEnd::kTimeout;
      p->Iterate(remaining);
    }
  }
  for (;;) {
    if (done && done()) return ModalEnd::kDone;
    RunTimersAndNotifications();
    if (done && done()) return ModalEnd::kDone;
    const int remaining = left();
    if (remaining == 0) return ModalEnd::kTimeout;
    // The nested loop of the framework serves the queue; it hands back as
    // soon as a notification waits or a timer falls due, so both run here.
    const auto step = d.RunNested(
        [&] {
          return (done && done()) || PaintManager::AnyAsyncNotifications() ||
                 (!IsVirtualClock() && NextTimerDelay() == 0);
        },
        SleepBound(remaining));
    if (step == Dispatcher::Step::kQuit) return ModalEnd::kQuit;
    if (step == Dispatcher::Step::kClosed) return ModalEnd::kClosed;
  }
}

bool Settle(int limit_ms) {
  if (limit_ms < 0) limit_ms = 0;
  Dispatcher& d = ThreadDispatcher();
  const auto deadline = Steady::now() + std::chrono::milliseconds(limit_ms < 0 ? 0 : limit_ms);
  LoopPump* pump = t_pump;
  for (;;) {
    bool ran = false;
    if (pump) {
      ran = pump->Iterate(0);
      if (t_quit.taken) return true;  // for the loop that owns it
    } else {
      int code = 0;
      if (d.DispatchPending(&code)) {
        PostQuitToThread(CurrentThreadId(), code);  // for the loop that owns it
        return true;
      }
      ran = RunTimersAndNotifications();
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    const bool busy = Waiting() > 0 || PaintManager::AnyAsyncNotifications();
    if (!ran && !busy) {
      const int64_t next = NextTimerDelay();
      // The virtual clock only moves when the test moves it: only what is due
      // now counts. A real timer counts when it falls due before the limit, or
      // repeats within it (it would keep the thread busy for good).
      const int64_t period = ShortestTimerPeriod();
      const bool timer_soon =
          next == 0 || (!IsVirtualClock() && next >= 0 && (next <= left || (period >= 0 && period <= limit_ms)));
      if (!timer_soon) return true;
      if (left <= 0) return false;
      if (next > 0) {
        if (pump) pump->Iterate(static_cast<int>(next));
        else WaitFd(d.WakeFd(), static_cast<int>(next));
      }
      continue;
    }
    if (left <= 0) return false;
  }
}

}  // namespace platform::ui

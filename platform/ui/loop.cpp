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

}  // namespace

bool RunPending() {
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
  for (;;) {
    int code = 0;
    if (d.DispatchPending(&code)) {
      PostQuitToThread(CurrentThreadId(), code);  // for the loop that owns it
      return true;
    }
    const bool ran = RunTimersAndNotifications();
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
      if (next > 0) WaitFd(d.WakeFd(), static_cast<int>(next));
      continue;
    }
    if (left <= 0) return false;
  }
}

}  // namespace platform::ui

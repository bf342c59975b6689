// The waiting form: how a thread that others may send to (the UI thread above
// all) waits for something. It blocks until its condition holds or its limit
// passes, serving meanwhile only the messages sent to it (window messages and
// hand-overs, see window.h), never posted ones. So a worker that the waiter
// waits for can still hand work to it, and the wait cannot deadlock on it.
#pragma once

#include <functional>
#include <mutex>
#include <condition_variable>
#include <vector>

#include "platform/threads/thread.h"

namespace platform {

class MessageQueue;

// Waits until done() holds or timeout_ms passes (negative: no limit); true
// when done() held. done() is evaluated under the calling thread's queue lock:
// it must be cheap and must not block or take locks (read an atomic). Whoever
// makes it true wakes this thread's queue (WakeThread, a WakeList, the end
// watch of platform/threads). A thread without a queue checks done() every
// millisecond and serves nothing.
bool WaitServing(const std::function<bool()>& done, int timeout_ms);

// The join in the waiting form: waits up to timeout_ms for thread `id` to
// end; true when it ended (or never existed). False at once for the calling
// thread's own id.
[[nodiscard]] bool JoinServing(ThreadId id, int timeout_ms);

// A set of waiters in the waiting form for a condition that other threads
// make true: they call NotifyAll after each change. Waiters with a queue are
// woken through it (and serve sent messages), others through a condition
// variable. Any thread may wait or notify.
class WakeList {
 public:
  // As WaitServing, registered here for the wait.
  bool Wait(const std::function<bool()>& done, int timeout_ms);
  void NotifyAll();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<MessageQueue*> queues_;  // guarded by mu_
};

}  // namespace platform

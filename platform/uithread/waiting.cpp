/*
 * Blocks the calling thread until a condition holds or a limit passes, serving the messages sent
 * to it meanwhile. The three public waits share the loop in WaitOn; without a queue JoinServing
 * falls back to WaitThread and WakeList to its condition variable. WakeList keeps the waiters'
 * queues so that NotifyAll can wake them.
 */
#include "platform/uithread/waiting.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/threads/message_queue.h"
#include "platform/uithread/window.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The shared loop: `queue` may be null (nothing served, done() polled).
bool WaitOn(MessageQueue* queue, const std::function<bool()>& done, int timeout_ms) {
  const bool limited = timeout_ms >= 0;
  // Fixed once, so time spent serving messages counts against the limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
  // Asked before the limit is looked at: a condition that already holds succeeds even with a limit
  // of 0.
  while (!done()) {
    int left = -1;
    if (limited) {
      // Rounded up: a wait with time left waits at least a millisecond.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // With 0.3 ms left, ms is 1; rounding down would give 0 and end the wait early.
      if (ms <= 0) return false;
      left = static_cast<int>(ms);
    }
    if (queue && !queue->IsClosed()) {
      Message sent;
      if (queue->WaitUrgent(&sent, done, left)) DispatchMessage(sent);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 ? 1 : std::min(left, 1)));
    }
  }
  return true;
}

}  // namespace

bool WaitServing(const std::function<bool()>& done, int timeout_ms) {
  return WaitOn(CurrentQueue(), done, timeout_ms);
}

bool JoinServing(ThreadId id, int timeout_ms) {
  if (id != 0 && id == CurrentThreadId()) return false;
  MessageQueue* queue = CurrentQueue();
  if (!queue) return WaitThread(id, timeout_ms);
  ThreadEndWatch watch(id, queue);
  return WaitOn(queue, [&watch] { return watch.Ended(); }, timeout_ms);
}

bool WakeList::Wait(const std::function<bool()>& done, int timeout_ms) {
  MessageQueue* queue = CurrentQueue();
  if (!queue || queue->IsClosed()) {
    std::unique_lock<std::mutex> lock(mu_);
    if (timeout_ms < 0) {
      cv_.wait(lock, done);
      return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    queues_.push_back(queue);  // before the first look at done(): no wake is missed
  }
  const bool held = WaitOn(queue, done, timeout_ms);
  std::lock_guard<std::mutex> lock(mu_);
  // Removes one entry only: a message served during the wait may itself wait on this list, which
  // puts the same queue in twice.
  auto it = std::find(queues_.begin(), queues_.end(), queue);
  if (it != queues_.end()) queues_.erase(it);
  return held;
}

void WakeList::NotifyAll() {
  // Held while waking, so no waiter can leave the list, and perhaps end with its queue, before its
  // Wake is done.
  std::lock_guard<std::mutex> lock(mu_);
  for (MessageQueue* q : queues_) q->Wake();  // lock order: the list, then a queue
  cv_.notify_all();
}

}  // namespace platform

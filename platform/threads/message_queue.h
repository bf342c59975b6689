// The message queue of one thread: any thread posts, the owning thread gets.
//
// Order: messages come out in the order they were posted, quit included (a
// quit posted after three messages comes out fourth). Messages that arrive
// through a blocking send (see thread_send.h) come out before posted ones.
//
// Ownership: a message handed to Post belongs to the queue from then on; when
// the post fails (queue closed) it is freed at once. Close frees every message
// still waiting and makes later posts fail.
//
// Every method may be called from any thread; Get and Peek are meant for the
// owning thread (a second reader would wait behind the first). No user code
// runs under the queue's locks (payloads are freed after they are released).
//
// Speed: the reader moves every waiting posted message into its own buffer
// at once, so posters and the reader meet on the shared lock once per batch
// rather than once per message; and only the post that fills an empty lane
// wakes the waiters, so a burst of posts to a reader that is still waking
// does not signal it again for every message.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/threads/message.h"

namespace platform {

class MessageQueue {
 public:
  enum class GetResult { kMessage, kQuit, kTimeout, kClosed };

  MessageQueue() = default;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  ~MessageQueue();

  // Appends the message; false (and the message freed) once the queue is closed.
  bool Post(Message message);
  // Posts kQuitMessage with the exit code in wparam.
  bool PostQuit(int exit_code = 0);

  // Blocks until a message arrives, timeout_ms passes (negative: no limit) or
  // the queue is closed. kQuit when the message taken is kQuitMessage (it is
  // still stored in *out).
  GetResult Get(Message* out, int timeout_ms = -1);
  // Does not block: true when a message was waiting; it is taken out only
  // when remove is set (otherwise *out is left untouched and only its code,
  // wparam and lparam are copied).
  bool Peek(Message* out, bool remove);

  // Frees every waiting message and refuses later posts; wakes any waiter.
  void Close();
  bool IsClosed() const;

  // Blocking-send support: a message that must be served ahead of posted ones.
  bool PostUrgent(Message message);
  // As Post/PostUrgent, but a refused message stays with the caller (who
  // frees it where no lock of its own is held).
  bool TryPost(Message& message, bool urgent) { return TryPush(message, urgent); }
  // Wakes a thread blocked in Get/WaitUrgent without posting anything.
  void Wake();

  // The wake hook: run on the posting thread after each post, urgent post or
  // Wake that reached the queue, outside the queue's locks, so that a loop
  // which waits on something else (a descriptor) learns of the message. An
  // empty hook removes it; a call already under way finishes with the old one.
  void SetWakeHook(std::function<void()> hook);

  // Takes every waiting message for which pred holds out of both lanes under
  // the queue's locks (pred only reads the message and must not block) and
  // frees them after the locks are let go; a sent one releases its sender
  // unanswered. Returns how many were taken. Meant for the owning thread: from
  // another one it waits while the owner is blocked in Get.
  size_t RemoveIf(const std::function<bool(const Message&)>& pred);

  // How many messages are waiting (sent and posted, quit included).
  size_t Size() const;
  // Waits until an urgent message arrives (taken into *out, returns true),
  // done() holds, the deadline passes or the queue closes (false). done() is
  // evaluated under the queue's lock; it must be cheap and must not block.
  template <class Done>
  bool WaitUrgent(Message* out, Done done, int timeout_ms);

 private:
  // Moves the message in, or leaves it untouched and returns false when closed.
  // Takes only mu_, so callers may hold their own lock around it.
  bool TryPush(Message& message, bool urgent);
  using WakeHook = std::shared_ptr<const std::function<void()>>;
  // Takes the next message into *out (urgent first, then the reader's buffer,
  // refilled from the posted lane), waiting up to timeout_ms (0: no wait).
  GetResult Take(Message* out, int timeout_ms);
  // Waits on cv_ (negative timeout_ms: no limit), counted as a waiter.
  template <class Ready>
  void WaitLocked(std::unique_lock<std::mutex>& lock, Ready ready, int timeout_ms) {
    ++waiters_;
    if (timeout_ms < 0) {
      cv_.wait(lock, ready);
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
    }
    --waiters_;
  }

  // Lock order: read_mu_, then mu_.
  mutable std::mutex read_mu_;       // held by the reader while it takes messages
  std::deque<Message> ready_;        // guarded by read_mu_
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Message> posted_;       // guarded by mu_
  std::deque<Message> urgent_;       // guarded by mu_
  std::atomic<size_t> urgent_count_{0};  // urgent_.size(), readable without mu_
  int waiters_ = 0;                  // guarded by mu_
  WakeHook wake_hook_;               // guarded by mu_
  bool closed_ = false;              // guarded by mu_
};

template <class Done>
bool MessageQueue::WaitUrgent(Message* out, Done done, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  auto ready = [&] { return closed_ || !urgent_.empty() || done(); };
  WaitLocked(lock, ready, timeout_ms);
  if (closed_ || urgent_.empty()) return false;
  Message taken = std::move(urgent_.front());
  urgent_.pop_front();
  urgent_count_.store(urgent_.size(), std::memory_order_release);
  lock.unlock();
  *out = std::move(taken);  // frees what *out held, outside the lock
  return true;
}

}  // namespace platform

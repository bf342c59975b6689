// Client threads: every thread of the client starts through StartThread.
//
// Each thread gets a process-unique 32-bit id (never reused; 0 means "none"),
// a message queue that exists before the id is handed out (so a message or a
// quit posted the moment StartThread returns is kept), an alternate signal
// stack for the crash handler, and a completion event that others can wait on
// with a time limit. When the body returns, the thread's queue is closed (its
// waiting messages are freed and later posts return false) and then the
// completion event is set; nothing of the thread's record is used after that.
//
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/threads/message.h"

namespace platform {

using ThreadId = uint32_t;

class MessageQueue;

// Starts a thread running body. Returns its id, or 0 when no thread could be
// created (ids exhausted or the system refused); body is then not run.
// An exception leaving body is caught and reported on stderr.
[[nodiscard]] ThreadId StartThread(std::function<void()> body);

// Gives the calling thread (one not started by StartThread, such as the main
// thread) an id and a queue. Its completion is set when Detach is called or
// the thread ends. Returns the existing id when the thread already has one.
ThreadId AttachCurrentThread();
void DetachCurrentThread();

// The calling thread's id, or 0 for a thread the client did not start/attach.
ThreadId CurrentThreadId();
// The calling thread's queue; nullptr for a thread without an id.
MessageQueue* CurrentQueue();

// Posts to a thread's queue; false (and the message freed) when the thread
// has ended, never existed or its queue is closed.
bool PostThreadMessage(ThreadId id, Message message);
bool PostQuitToThread(ThreadId id, int exit_code = 0);

// Wakes a thread blocked on its queue (Get, WaitUrgent, a loop woken by the
// queue's wake hook) without posting anything, so that it looks again at what
// it waits for; false when the thread has ended or never existed.
bool WakeThread(ThreadId id);

// True while the thread's body runs (ids of ended threads are forgotten).
bool IsThreadAlive(ThreadId id);

// Blocks up to timeout_ms (negative: no limit) for the thread to end.
// True when it has ended (or never existed); false on time-out.
// Waiting on the calling thread's own id returns false at once.
[[nodiscard]] bool WaitThread(ThreadId id, int timeout_ms);

// The number of threads started or attached and not yet ended.
int LiveThreadCount();

namespace detail {
struct ThreadRecord;
}  // namespace detail

// The end watch: while it lives, the end of thread `id` Wakes `queue` (at once,
// from the constructor, when the thread has already ended or never existed),
// so that a thread waiting on its own queue for sent messages also learns of
// the end. The queue must outlive the watch. Construct and destroy on the
// waiting thread; Ended may be called from anywhere, also under the queue's
// lock (it only reads an atomic).
class ThreadEndWatch {
 public:
  ThreadEndWatch(ThreadId id, MessageQueue* queue);
  ~ThreadEndWatch();
  ThreadEndWatch(const ThreadEndWatch&) = delete;
  ThreadEndWatch& operator=(const ThreadEndWatch&) = delete;

  bool Ended() const;

 private:
  std::shared_ptr<detail::ThreadRecord> rec_;  // null: ended or never existed
  MessageQueue* queue_;
};

namespace detail {
// The post of SendThreadMessage: ahead of the thread's posted messages.
bool PostUrgentToThread(ThreadId id, Message message);
}  // namespace detail

}  // namespace platform

// The UI thread's dispatcher: serves the calling thread's message queue, a
// window message to its window's procedure and any other message to the
// owner's handler, in the ways a UI thread needs: its own loop (Run, RunOne),
// a foreign loop (a toolkit polls WakeFd and calls DispatchPending), and
// nested loops (RunNested: message boxes, dialogs, menus, drags).
//
// The waker: while a dispatcher lives, its queue's wake hook makes an eventfd
// readable after a post, sent message or Wake. DispatchPending and RunNested
// drain it before they look at the queue, so a message that arrives later
// makes it readable again. Run and RunOne block on the queue itself.
//
// A dispatcher belongs to the thread that made it (one per thread); only
// WakeFd may be used from other threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/threads/message.h"
#include "platform/threads/thread.h"

namespace platform {

class MessageQueue;

class Dispatcher {
 public:
  // Serves the messages that are not window messages. A sent one is answered
  // with ReplyToMessage; left unanswered it releases its sender with no reply.
  using Handler = std::function<void(Message& message)>;

  enum class Step {
    kDispatched,  // one message served
    kQuit,        // a quit was taken (not served); its exit code is stored
    kTimeout,     // nothing came within the limit
    kClosed,      // the thread's queue is closed
    kDone,        // RunNested: its condition holds
  };

  // On the thread to serve; gives it a client thread id when it has none.
  explicit Dispatcher(Handler handler = Handler());
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The calling thread's dispatcher, or nullptr.
  static Dispatcher* Current();

  ThreadId thread() const { return thread_; }
  // Readable while messages may be waiting; poll it for POLLIN.
  int WakeFd() const;

  // Serves until a quit is taken; returns its exit code (0 when the queue closes).
  int Run();
  // Serves one message, waiting up to timeout_ms (negative: no limit).
  Step RunOne(int timeout_ms, int* exit_code = nullptr);
  // Serves every message already waiting, sent ones first, without blocking.
  // True when it took a quit (which ends the serving; *exit_code gets its code).
  bool DispatchPending(int* exit_code = nullptr);
  // A nested loop: serves sent, then posted messages until done() holds (it
  // is checked before each message and whenever the queue is woken, so a
  // condition another thread makes true needs a Wake of this thread's queue,
  // see WakeThread) or timeout_ms passes. A quit taken here is posted again
  // for the outer loop and ends the nested one (kQuit).
  Step RunNested(const std::function<bool()>& done, int timeout_ms);

  // Serves one message (see DispatchMessage in window.h).
  void Dispatch(Message& message);

 private:
  struct Waker;
  void Drain();
  // Waits up to timeout_ms for the eventfd; false when the limit passed.
  bool WaitWake(int timeout_ms);

  ThreadId thread_ = 0;
  MessageQueue* queue_ = nullptr;
  Handler handler_;
  std::shared_ptr<Waker> waker_;
  Dispatcher* previous_ = nullptr;
};

}  // namespace platform

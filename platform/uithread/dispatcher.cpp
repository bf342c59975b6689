#include "platform/uithread/dispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "platform/threads/message_queue.h"
#include "platform/threads/thread_send.h"
#include "platform/uithread/window.h"

namespace platform {
namespace {

thread_local Dispatcher* t_dispatcher = nullptr;

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up; -1 without a limit.
int LeftMs(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// The eventfd behind the wake hook. It lives as long as the hook may still
// run on a posting thread (the hook holds a reference), so a post racing the
// dispatcher's end never writes to a closed or reused descriptor.
struct Dispatcher::Waker {
  Waker() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Waker() {
    if (fd >= 0) close(fd);
  }
  // One write per batch of posts: only the first post after a drain writes.
  void Signal() {
    if (fd < 0 || signalled.exchange(true)) return;
    const uint64_t one = 1;
    ssize_t n;
    do n = write(fd, &one, sizeof one); while (n < 0 && errno == EINTR);
  }
  // Reads first, then clears the flag: a post whose Signal saw the flag still
  // set (and so wrote nothing) came before the clear, hence before the look
  // at the queue that follows. Clearing first would let a read swallow the
  // write of a later Signal and leave the flag set with nothing to read.
  void Drain() {
    if (fd < 0) return;
    uint64_t count;
    ssize_t n;
    do n = read(fd, &count, sizeof count); while (n < 0 && errno == EINTR);
    signalled.store(false);
  }
  const int fd;
  std::atomic<bool> signalled{false};
};

Dispatcher::Dispatcher(Handler handler)
    : thread_(AttachCurrentThread()),
      queue_(CurrentQueue()),
      handler_(std::move(handler)),
      waker_(std::make_shared<Waker>()),
      previous_(t_dispatcher) {
  if (waker_->fd < 0) std::fprintf(stderr, "dispatcher: no eventfd, foreign loops will not wake\n");
  t_dispatcher = this;
  if (queue_) {
    std::shared_ptr<Waker> waker = waker_;
    queue_->SetWakeHook([waker] { waker->Signal(); });
    waker_->Signal();  // what was posted before the hook existed is served too
  }
}

Dispatcher::~Dispatcher() {
  if (queue_) queue_->SetWakeHook(nullptr);
  t_dispatcher = previous_;
}

Dispatcher* Dispatcher::Current() { return t_dispatcher; }

int Dispatcher::WakeFd() const { return waker_->fd; }

void Dispatcher::Drain() { waker_->Drain(); }

bool Dispatcher::WaitWake(int timeout_ms) {
  if (waker_->fd < 0) {  // no descriptor could be had: look again every millisecond
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  pollfd p{waker_->fd, POLLIN, 0};
  int rc;
  do rc = poll(&p, 1, timeout_ms); while (rc < 0 && errno == EINTR);
  return rc > 0;
}

void Dispatcher::Dispatch(Message& message) {
  if (detail::ServeWindowMessage(message)) return;
  if (!handler_) return;  // dropped; a sent one is released unanswered
  try {
    handler_(message);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "message handler ended by exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "message handler ended by an unknown exception\n");
  }
}

Dispatcher::Step Dispatcher::RunOne(int timeout_ms, int* exit_code) {
  if (!queue_) return Step::kClosed;
  // The own loop blocks on the queue itself; the descriptor is left alone, so
  // while nobody drains it posters skip its write.
  Message message;
  switch (queue_->Get(&message, timeout_ms)) {
    case MessageQueue::GetResult::kMessage:
      Dispatch(message);
      return Step::kDispatched;
    case MessageQueue::GetResult::kQuit:
      if (exit_code) *exit_code = static_cast<int>(static_cast<int64_t>(message.wparam));
      return Step::kQuit;
    case MessageQueue::GetResult::kClosed:
      return Step::kClosed;
    case MessageQueue::GetResult::kTimeout:
      break;
  }
  return Step::kTimeout;
}

int Dispatcher::Run() {
  int exit_code = 0;
  for (;;) {
    const Step step = RunOne(-1, &exit_code);
    if (step == Step::kQuit) return exit_code;
    if (step == Step::kClosed) return 0;
  }
}

bool Dispatcher::DispatchPending(int* exit_code) {
  if (!queue_) return false;
  Drain();
  // Only what waits now: a steady stream of posts must not keep a foreign
  // loop from its own events (it is woken again for the rest).
  for (size_t n = queue_->Size(); n > 0; --n) {
    Message message;
    const MessageQueue::GetResult r = queue_->Get(&message, 0);
    if (r == MessageQueue::GetResult::kQuit) {
      if (exit_code) *exit_code = static_cast<int>(static_cast<int64_t>(message.wparam));
      return true;
    }
    if (r != MessageQueue::GetResult::kMessage) break;
    Dispatch(message);
  }
  return false;
}

Dispatcher::Step Dispatcher::RunNested(const std::function<bool()>& done, int timeout_ms) {
  if (!queue_) return Step::kClosed;
  const bool limited = timeout_ms >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
  for (;;) {
    if (done && done()) return Step::kDone;
    Drain();
    Message message;
    switch (queue_->Get(&message, 0)) {
      case MessageQueue::GetResult::kMessage:
        Dispatch(message);
        continue;
      case MessageQueue::GetResult::kQuit:
        // The outer loop must see it too.
        queue_->PostQuit(static_cast<int>(static_cast<int64_t>(message.wparam)));
        return Step::kQuit;
      case MessageQueue::GetResult::kClosed:
        return Step::kClosed;
      case MessageQueue::GetResult::kTimeout:
        break;
    }
    if (done && done()) return Step::kDone;
    const int left = LeftMs(limited, deadline);
    if (left == 0) return Step::kTimeout;
    WaitWake(left);
  }
}

}  // namespace platform

#include "platform/threads/thread_send.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/threads/message_queue.h"

namespace platform {
namespace detail {

struct ReplySlot {
  std::atomic<bool> done{false};
  std::mutex mu;
  std::condition_variable cv;
  bool answered = false;           // guarded by mu
  int64_t result = 0;              // guarded by mu
  MessageQueue* waiter = nullptr;  // guarded by mu; the sender's queue while it waits
};

namespace {
// Lock order: slot, then the sender's queue (Wake). The sender reads `done`
// under its queue's lock only as an atomic, never taking the slot's lock there.
void Complete(ReplySlot* slot, bool answered, int64_t result) {
  std::lock_guard<std::mutex> lock(slot->mu);
  if (slot->done.load(std::memory_order_relaxed)) return;
  slot->answered = answered;
  slot->result = result;
  slot->done.store(true, std::memory_order_release);
  slot->cv.notify_all();
  if (slot->waiter) slot->waiter->Wake();
}
}  // namespace

void AbandonReply(ReplySlot* slot) { Complete(slot, false, 0); }

}  // namespace detail

bool IsSentMessage(const Message& message) { return static_cast<bool>(message.reply); }

void ReplyToMessage(Message& message, int64_t result) {
  std::shared_ptr<detail::ReplySlot> slot = message.reply.Take();
  if (slot) detail::Complete(slot.get(), true, result);
}

int SendThreadMessage(ThreadId target, Message message, int timeout_ms, int64_t* result,
                      const std::function<void(Message&)>& serve) {
  auto slot = std::make_shared<detail::ReplySlot>();
  message.reply = ReplyHandle(slot);
  if (target != 0 && target == CurrentThreadId()) {
    if (serve) serve(message);
    message.reply = ReplyHandle();  // an unanswered message counts as dropped
  } else {
    MessageQueue* own = CurrentQueue();
    if (own && own->IsClosed()) own = nullptr;
    {
      std::lock_guard<std::mutex> lock(slot->mu);
      slot->waiter = own;
    }
    // A failed post frees the message, which abandons the slot.
    if (!detail::PostUrgentToThread(target, std::move(message))) {
      std::lock_guard<std::mutex> lock(slot->mu);
      slot->waiter = nullptr;
      return kSendNoThread;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto done = [&] { return slot->done.load(std::memory_order_acquire); };
    while (!done()) {
      int wait_ms = -1;
      if (timeout_ms >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        wait_ms = static_cast<int>(left);
      }
      if (own) {
        Message incoming;
        if (own->WaitUrgent(&incoming, done, wait_ms) && serve) serve(incoming);
        if (own->IsClosed()) own = nullptr;
      } else {
        std::unique_lock<std::mutex> lock(slot->mu);
        if (wait_ms < 0) {
          slot->cv.wait(lock, done);
        } else {
          slot->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), done);
        }
      }
    }
    std::lock_guard<std::mutex> lock(slot->mu);
    slot->waiter = nullptr;
  }
  std::lock_guard<std::mutex> lock(slot->mu);
  if (!slot->done.load(std::memory_order_acquire)) return kSendTimeout;
  if (!slot->answered) return kSendNoReply;
  if (result) *result = slot->result;
  return kSendOk;
}

}  // namespace platform

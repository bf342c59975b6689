// The wait record of one blocking request, shared by the waiting caller and
// the dispatcher. `done` is set exactly once, by the reply (with `reply`), by
// a cancel (without) or by the loss of the link the request went out on
// (without, marked lost), under `mutex`; the waiter waits on that predicate,
// so a completion that comes before the wait begins is never lost.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "protocol/message_hander_base.h"

namespace util {

class MessageTransactionBase {
 public:
  explicit MessageTransactionBase(uint16_t send_cmdid) : send_cmdid_(send_cmdid) {}

  uint16_t SendCmdId() const { return send_cmdid_; }

  // Completes the record with a reply (or, with null, as cancelled) unless
  // it is already complete. Any thread.
  void Complete(ChatMessagePtr reply) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (done_) return;
      done_ = true;
      reply_ = std::move(reply);
    }
    cond_.notify_all();
  }

  // Completes the record without a reply because its link closed (by the
  // peer or an I/O error) before the reply came, unless already complete.
  void CompleteLost() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (done_) return;
      done_ = true;
      lost_ = true;
    }
    cond_.notify_all();
  }

  // Whether the record was completed by CompleteLost.
  bool Lost() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
  }

  // Waits until complete or `timeout` passes. True when complete; `reply`
  // then holds the reply, or null when cancelled.
  template <class Duration>
  bool WaitFor(Duration timeout, ChatMessagePtr* reply) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cond_.wait_for(lock, timeout, [this] { return done_; })) return false;
    *reply = reply_;
    return true;
  }

  // Whether complete, without waiting; same out value as WaitFor.
  bool TryTake(ChatMessagePtr* reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_) return false;
    *reply = reply_;
    return true;
  }

 private:
  const uint16_t send_cmdid_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool done_ = false;
  bool lost_ = false;
  ChatMessagePtr reply_;
};

using MessageTransactionPtr = std::shared_ptr<MessageTransactionBase>;

}  // namespace util

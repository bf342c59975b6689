/*
 * Keeps spent notification copies in a stack under one mutex: GiveBack refills it and CopyOf draws
 * from it, assigning the new notification after the lock is released.
 */
#include "facade/message_copy_stock.h"

#include <utility>

namespace {

// Capacity is measured because a cleared string or vector still holds its storage: text capacities
// of 600, 300 and 124 sum to 1024 and pass, 1025 does not.
bool ShortEnough(const uiadaptor::MessageDataNotification& n) {
  const uiadaptor::MsgData& m = n.msg_data;
  return m.msg_body.capacity() + m.msg_time_text.capacity() + n.result_text.capacity() <=
             MessageCopyStock::kMaxKeptText &&
         m.contents.capacity() <= 16;
}

}  // namespace

MessageCopyStock::Copy MessageCopyStock::CopyOf(const uiadaptor::MessageDataNotification& notification) {
  Copy copy;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!kept_.empty()) {
      copy = std::move(kept_.back());
      kept_.pop_back();
    }
  }
  if (!copy) return std::make_unique<uiadaptor::MessageDataNotification>(notification);
  *copy = notification;
  return copy;
}

void MessageCopyStock::GiveBack(std::vector<Copy>& spent) {
  std::vector<Copy> freed;
  for (Copy& copy : spent) {
    if (!copy) continue;
    copy->msg_data.contents.clear();
    // Moving a copy out leaves null in spent, which the second loop skips.
    if (!ShortEnough(*copy)) freed.push_back(std::move(copy));
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Copy& copy : spent) {
      if (!copy) continue;
      if (kept_.size() < kMaxKept) {
        kept_.push_back(std::move(copy));
      } else {
        freed.push_back(std::move(copy));
      }
    }
  }
  spent.clear();
  // `freed` goes here, after the lock.
}

size_t MessageCopyStock::KeptCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return kept_.size();
}

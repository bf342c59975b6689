// Reused copies of received-message notifications. The business layer's
// thread copies each message notification for the receiving loop (it may
// change its own record afterwards), and the loop is done with the copy a
// moment later. Freed there, every copy would go back to the other thread's
// allocator, the slow way (its arena's lock and free lists, with the poster
// allocating from it at the same time); kept instead, the next copy is
// assigned into it and reuses its storage.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "records/notifications.h"

class MessageCopyStock {
 public:
  using Copy = std::unique_ptr<uiadaptor::MessageDataNotification>;

  // Spent copies kept at most, and the text capacity (bytes) up to which a
  // spent copy is kept: a copy that held a long text is freed rather than
  // hold its storage.
  static constexpr size_t kMaxKept = 1024;
  static constexpr size_t kMaxKeptText = 1024;

  MessageCopyStock() = default;
  MessageCopyStock(const MessageCopyStock&) = delete;
  MessageCopyStock& operator=(const MessageCopyStock&) = delete;

  // A copy of `notification`: a kept one assigned from it when there is one,
  // else a new one. Any thread.
  Copy CopyOf(const uiadaptor::MessageDataNotification& notification);
  // Takes the spent copies (leaving `spent` empty): each drops its contents
  // (so that the items it shared go at once) and is kept while there is room
  // and its texts are short; the others are freed, outside the lock.
  void GiveBack(std::vector<Copy>& spent);
  // How many are kept now (tests).
  size_t KeptCount() const;

 private:
  mutable std::mutex mu_;  // a leaf
  std::vector<Copy> kept_;  // guarded by mu_
};

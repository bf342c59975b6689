// Reused copies of received-message notifications: a reused copy holds the
// new original's values only, spent copies drop their contents, and long
// texts or a full stock are freed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "facade/message_copy_stock.h"

namespace {

// The numbers are offsets from msg_id, so id 1 gives source_id 2, seq 3 and result_code 4, and a
// stale or swapped field fails the comparison. Each item is newly made and owned by the returned
// notification alone, which the use_count check relies on.
uiadaptor::MessageDataNotification Notification(int msg_id, const std::string& body, int items) {
  uiadaptor::MessageDataNotification n;
  n.source_id = msg_id + 1;
  n.seq = msg_id + 2;
  n.result_code = msg_id + 3;
  n.result_text = "result " + std::to_string(msg_id);
  n.msg_data.msg_id = msg_id;
  n.msg_data.msg_body = body;
  n.msg_data.msg_time_text = "12:00";
  for (int i = 0; i < items; ++i) {
    auto item = std::make_shared<uiadaptor::MessageContentBase>();
    item->text = "item " + std::to_string(i);
    n.msg_data.contents.push_back(item);
  }
  return n;
}

void ExpectSame(const uiadaptor::MessageDataNotification& a, const uiadaptor::MessageDataNotification& b) {
  EXPECT_EQ(a.source_id, b.source_id);
  EXPECT_EQ(a.seq, b.seq);
  EXPECT_EQ(a.result_code, b.result_code);
  EXPECT_EQ(a.result_text, b.result_text);
  EXPECT_EQ(a.msg_data.msg_id, b.msg_data.msg_id);
  EXPECT_EQ(a.msg_data.msg_body, b.msg_data.msg_body);
  EXPECT_EQ(a.msg_data.msg_time_text, b.msg_data.msg_time_text);
  EXPECT_EQ(a.msg_data.contents, b.msg_data.contents);  // the same shared items
}

TEST(MessageCopyStock, AReusedCopyHoldsOnlyTheNewOriginal) {
  MessageCopyStock stock;
  const auto first = Notification(1, "a longer first body", 3);
  MessageCopyStock::Copy copy = stock.CopyOf(first);
  ExpectSame(*copy, first);
  // Kept as a bare address because the copy is moved away below; it is only compared, never
  // dereferenced.
  const auto* storage = copy.get();
  std::vector<MessageCopyStock::Copy> spent;
  spent.push_back(std::move(copy));
  stock.GiveBack(spent);
  EXPECT_TRUE(spent.empty());
  EXPECT_EQ(stock.KeptCount(), 1u);
  // The items the copy shared were let go with it.
  for (const auto& item : first.msg_data.contents) EXPECT_EQ(item.use_count(), 1);

  // Shorter and with fewer items than the first (1 against 3), so leftovers of the earlier
  // contents would show.
  const auto second = Notification(2, "b", 1);
  copy = stock.CopyOf(second);
  EXPECT_EQ(copy.get(), storage);
  EXPECT_EQ(stock.KeptCount(), 0u);
  ExpectSame(*copy, second);
}

TEST(MessageCopyStock, LongTextsAndAFullStockAreFreed) {
  MessageCopyStock stock;
  std::vector<MessageCopyStock::Copy> spent;
  spent.push_back(stock.CopyOf(Notification(1, std::string(MessageCopyStock::kMaxKeptText + 1, 'x'), 0)));
  spent.push_back(nullptr);  // nothing to keep
  stock.GiveBack(spent);
  EXPECT_EQ(stock.KeptCount(), 0u);

  // All these copies are held at once, so none can be a reuse of another, and giving them back
  // offers five more than the stock may keep.
  for (size_t i = 0; i < MessageCopyStock::kMaxKept + 5; ++i)
    spent.push_back(stock.CopyOf(Notification(static_cast<int>(i), "b", 1)));
  stock.GiveBack(spent);
  EXPECT_EQ(stock.KeptCount(), MessageCopyStock::kMaxKept);
}

TEST(MessageCopyStock, APosterAndALoopShareIt) {
  MessageCopyStock stock;
  constexpr int kCopies = 5000;
  // Sized before the thread starts, so no slot moves while both threads use the vector.
  std::vector<MessageCopyStock::Copy> handed(kCopies);
  std::atomic<int> made{0};
  std::thread poster([&] {
    for (int i = 0; i < kCopies; ++i) {
      handed[i] = stock.CopyOf(Notification(i, "body", 1));
      // Publishes slot i: the release pairs with the loop's acquire, so a count of i + 1 means
      // slots 0 to i are completely written.
      made.store(i + 1, std::memory_order_release);
    }
  });
  std::vector<MessageCopyStock::Copy> spent;
  for (int taken = 0; taken < kCopies;) {
    if (taken == made.load(std::memory_order_acquire)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(handed[taken]->msg_data.msg_id, taken);
    ASSERT_EQ(handed[taken]->source_id, taken + 1);
    spent.push_back(std::move(handed[taken++]));
    // Relies on GiveBack emptying the vector; otherwise the size would pass 32 and never match
    // again.
    if (spent.size() == 32) stock.GiveBack(spent);
  }
  poster.join();
  // The last partial batch: 5000 copies are 156 batches of 32 and 8 more.
  stock.GiveBack(spent);
  // Only an upper bound, since the number reused depends on how the threads interleave.
  EXPECT_LE(stock.KeptCount(), MessageCopyStock::kMaxKept);
}

}  // namespace

// The queue's wake hook and RemoveIf, and the end watch of platform/threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"
#include "platform/threads/thread_send.h"
#include "tests/platform/threads/counted.h"

using platform::Message;
using platform::MessageQueue;

namespace {

TEST(QueueWakeHook, RunsAfterPostsAndWakesOutsideTheLocks) {
  MessageQueue q;
  std::atomic<int> calls{0};
  // The hook reads the queue: under the queue's lock this would deadlock.
  std::atomic<size_t> seen{0};
  q.SetWakeHook([&] {
    seen = q.Size();
    ++calls;
  });
  ASSERT_TRUE(q.Post(Message(1)));
  ASSERT_TRUE(q.PostUrgent(Message(2)));
  q.Wake();
  // Post, PostUrgent and Wake each ran the hook once. The count is checked without waiting, so the
  // hook must have run before each call returned.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(seen, 2u);

  q.SetWakeHook(nullptr);
  ASSERT_TRUE(q.Post(Message(3)));
  EXPECT_EQ(calls, 3);
  q.Close();
  // Set after the close so that a call made by the refused post would show up in the count.
  q.SetWakeHook([&] { ++calls; });
  EXPECT_FALSE(q.Post(Message(4)));  // a refused post wakes nobody
  EXPECT_EQ(calls, 3);
}

TEST(QueueRemoveIf, TakesMatchesFromBothLanesFreesThemAndReleasesSenders) {
  const int alive_before = Counted::Alive();
  // A plain pointer, written by the owner before it sets ready and read here only after ready is
  // seen, so the atomic flag orders the two accesses.
  MessageQueue* q = nullptr;
  std::atomic<bool> ready{false}, go{false};
  std::atomic<int> removed{-1};
  const platform::ThreadId owner = platform::StartThread([&] {
    q = platform::CurrentQueue();
    ready = true;
    while (!go) std::this_thread::yield();
    // Runs only after go, when all five messages are queued. It takes the two posted 7s and the
    // sent 7, hence 3, and leaves 8 and 9 in order.
    removed = static_cast<int>(q->RemoveIf([](const Message& m) { return m.code == 7; }));
    Message m;
    std::vector<uint32_t> left;
    while (q->Get(&m, 0) == MessageQueue::GetResult::kMessage) left.push_back(m.code);
    EXPECT_EQ(left, (std::vector<uint32_t>{8, 9}));
  });
  ASSERT_NE(owner, 0u);
  while (!ready) std::this_thread::yield();
  ASSERT_TRUE(platform::PostThreadMessage(owner, Message(7, std::make_unique<Counted>(1))));
  ASSERT_TRUE(platform::PostThreadMessage(owner, Message(8)));
  ASSERT_TRUE(platform::PostThreadMessage(owner, Message(7, std::make_unique<Counted>(2))));
  ASSERT_TRUE(platform::PostThreadMessage(owner, Message(9)));
  std::atomic<int> send_rc{1};
  std::thread sender([&] {
    int64_t r = 0;
    send_rc = platform::SendThreadMessage(owner, Message(7), 10000, &r, nullptr);
  });
  while (q->Size() < 5) std::this_thread::yield();
  // Only the two posted 7s carry a payload.
  EXPECT_EQ(Counted::Alive(), alive_before + 2);
  go = true;
  sender.join();
  // Removing a sent message releases its sender at once with kSendNoReply, instead of leaving it
  // to wait out its 10 seconds.
  EXPECT_EQ(send_rc, platform::kSendNoReply);
  ASSERT_TRUE(platform::WaitThread(owner, 10000));
  EXPECT_EQ(removed, 3);
  EXPECT_EQ(Counted::Alive(), alive_before);
}

TEST(ThreadEndWatch, AnEndingThreadWakesTheWatchersQueue) {
  // Gives the test's thread a record, and with it the queue that the watch is to wake.
  platform::AttachCurrentThread();
  MessageQueue* own = platform::CurrentQueue();
  std::atomic<bool> release{false};
  const platform::ThreadId worker = platform::StartThread([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_NE(worker, 0u);
  {
    platform::ThreadEndWatch watch(worker, own);
    EXPECT_FALSE(watch.Ended());
    // Set only once the watch exists, so the worker cannot end before it is being watched.
    release = true;
    Message m;
    // Nothing is ever sent: only the end's Wake lets the wait look again.
    EXPECT_FALSE(own->WaitUrgent(&m, [&] { return watch.Ended(); }, 10000));
    EXPECT_TRUE(watch.Ended());
  }
  // Already ended: the watch wakes at once and reports the end.
  std::atomic<int> woken{0};
  // Installed before the late watch is made, because that watch wakes the queue during its
  // construction.
  own->SetWakeHook([&] { ++woken; });
  platform::ThreadEndWatch late(worker, own);
  EXPECT_TRUE(late.Ended());
  EXPECT_EQ(woken, 1);
  // The hook refers to the local woken, while the queue belongs to the thread and can outlive this
  // test, so the hook must be removed before returning.
  own->SetWakeHook(nullptr);
}

}  // namespace

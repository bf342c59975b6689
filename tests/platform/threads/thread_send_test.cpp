#include "platform/threads/thread_send.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/threads/message_queue.h"

using platform::Message;
using platform::MessageQueue;
using platform::ThreadId;

namespace {
// Answers every sent message with wparam * 2; a posted code 9 makes it send
// back to the thread named in wparam before it answers (a nested send).
void Serve(Message& m) { platform::ReplyToMessage(m, static_cast<int64_t>(m.wparam) * 2); }

void AnsweringLoop() {
  MessageQueue* q = platform::CurrentQueue();
  Message m;
  while (q->Get(&m) == MessageQueue::GetResult::kMessage) {
    if (platform::IsSentMessage(m)) {
      if (m.code == 9) {
        int64_t back = 0;
        int rc = platform::SendThreadMessage(static_cast<ThreadId>(m.lparam), Message(1, 21), 5000,
                                             &back, Serve);
        platform::ReplyToMessage(m, rc == platform::kSendOk ? back : -1);
      } else {
        Serve(m);
      }
    }
  }
}
}  // namespace

TEST(ThreadSend, AnswersAndNestedSendsBackDoNotDeadlock) {
  ThreadId b = platform::StartThread(AnsweringLoop);
  int64_t r = 0;
  // From a thread without a queue.
  EXPECT_EQ(platform::SendThreadMessage(b, Message(1, 5), 5000, &r, nullptr), platform::kSendOk);
  EXPECT_EQ(r, 10);
  // From a client thread that is sent to while it waits.
  std::atomic<int64_t> nested{0};
  ThreadId a = platform::StartThread([&] {
    int64_t out = 0;
    Message m(9);
    m.lparam = platform::CurrentThreadId();
    if (platform::SendThreadMessage(b, std::move(m), 5000, &out, Serve) == platform::kSendOk) nested = out;
  });
  ASSERT_TRUE(platform::WaitThread(a, 10000));
  EXPECT_EQ(nested.load(), 42);
  ASSERT_TRUE(platform::PostQuitToThread(b));
  ASSERT_TRUE(platform::WaitThread(b, 10000));
  EXPECT_EQ(platform::SendThreadMessage(b, Message(1), 100, &r, nullptr), platform::kSendNoThread);
}

TEST(ThreadSend, TimeoutAndDroppedMessage) {
  std::atomic<bool> go{false};
  ThreadId busy = platform::StartThread([&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  int64_t r = 0;
  EXPECT_EQ(platform::SendThreadMessage(busy, Message(1), 30, &r, nullptr), platform::kSendTimeout);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    go = true;
  });
  // The thread ends with the message still queued: the sender is released.
  EXPECT_EQ(platform::SendThreadMessage(busy, Message(1), 10000, &r, nullptr), platform::kSendNoReply);
  release.join();
  ASSERT_TRUE(platform::WaitThread(busy, 10000));
}

TEST(ThreadSend, SendToSelfServesDirectly) {
  std::atomic<int64_t> got{0};
  ThreadId t = platform::StartThread([&] {
    int64_t r = 0;
    if (platform::SendThreadMessage(platform::CurrentThreadId(), Message(1, 4), 100, &r, Serve) ==
        platform::kSendOk)
      got = r;
  });
  ASSERT_TRUE(platform::WaitThread(t, 10000));
  EXPECT_EQ(got.load(), 8);
}

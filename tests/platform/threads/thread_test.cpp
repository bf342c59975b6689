/*
 * Follows threads from their start, or from being attached, until after their end, through the ids
 * that name them. Other threads post to an id and wait on it, while the thread itself reads its
 * own queue through CurrentQueue. Flags hold a thread at a known point so that a check cannot race
 * with its end. Locals captured by reference are read back after WaitThread or join.
 */
#include "platform/threads/thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>

#include "counted.h"
#include "platform/threads/message_queue.h"

using platform::Message;
using platform::MessageQueue;
using platform::ThreadId;

namespace {
// A message loop: counts messages until quit.
void Loop(std::atomic<int>* seen) {
  // The queue is looked up on the running thread, so this must be called on the thread whose
  // messages it counts.
  MessageQueue* q = platform::CurrentQueue();
  Message m;
  while (q->Get(&m) == MessageQueue::GetResult::kMessage) ++*seen;
}
}  // namespace

// Posts start as soon as StartThread returns, perhaps before the new thread has reached its loop,
// so the queue must already accept messages. Fifty rounds vary that timing. The quit ends the loop
// uncounted, which leaves 2.
TEST(Thread, MessagesPostedAtOnceAreKeptQuitIncluded) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> seen{0};
    ThreadId id = platform::StartThread([&] { Loop(&seen); });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(platform::PostThreadMessage(id, Message(1)));
    ASSERT_TRUE(platform::PostThreadMessage(id, Message(2)));
    ASSERT_TRUE(platform::PostQuitToThread(id));
    ASSERT_TRUE(platform::WaitThread(id, 10000));
    EXPECT_EQ(seen.load(), 2);
    EXPECT_FALSE(platform::IsThreadAlive(id));
  }
}

TEST(Thread, IdsAreUniqueAndNeverReused) {
  std::set<ThreadId> ids;
  ThreadId last = 0;
  for (int i = 0; i < 200; ++i) {
    ThreadId id = platform::StartThread([] {});
    ASSERT_NE(id, 0u);
    // Ids must keep rising even though each thread has ended before the next one starts, which is
    // when a freed id could come back. Zero is kept to mean no thread.
    EXPECT_GT(id, last);
    last = id;
    EXPECT_TRUE(ids.insert(id).second);
    ASSERT_TRUE(platform::WaitThread(id, 10000));
  }
}

TEST(Thread, PostToEndedThreadFailsAndFreesPayload) {
  ThreadId id = platform::StartThread([] {});
  ASSERT_TRUE(platform::WaitThread(id, 10000));
  const int before = Counted::Alive();
  EXPECT_FALSE(platform::PostThreadMessage(id, Message(1, std::make_unique<Counted>())));
  // Id 0 names no thread and is refused like an ended one; both refused messages free their
  // payloads.
  EXPECT_FALSE(platform::PostThreadMessage(0, Message(1, std::make_unique<Counted>())));
  EXPECT_FALSE(platform::PostQuitToThread(id));
  EXPECT_EQ(Counted::Alive(), before);
}

TEST(Thread, EndingThreadFreesMessagesStillQueued) {
  const int before = Counted::Alive();
  std::atomic<bool> go{false};
  // The body never reads its queue, so the payload can be freed only by the thread's end. The
  // count is checked right after WaitThread, so the queue must be emptied before that wait
  // succeeds.
  ThreadId id = platform::StartThread([&] {
    while (!go) std::this_thread::yield();
  });
  ASSERT_TRUE(platform::PostThreadMessage(id, Message(1, std::make_unique<Counted>())));
  EXPECT_EQ(Counted::Alive(), before + 1);
  go = true;
  ASSERT_TRUE(platform::WaitThread(id, 10000));
  EXPECT_EQ(Counted::Alive(), before);
}

TEST(Thread, WaitHonoursTimeLimit) {
  std::atomic<bool> go{false};
  ThreadId id = platform::StartThread([&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // The thread cannot end until go is set, so it is certain to be alive here and the 30 ms wait is
  // certain to run out.
  EXPECT_TRUE(platform::IsThreadAlive(id));
  EXPECT_FALSE(platform::WaitThread(id, 30));
  go = true;
  EXPECT_TRUE(platform::WaitThread(id, 10000));
  EXPECT_TRUE(platform::WaitThread(id, 0));  // ended ids stay ended
}

TEST(Thread, OwnIdQueueAndAltStackOnEveryThread) {
  std::atomic<ThreadId> inside{0};
  // Both start at the opposite of what is expected, so a body that stops early fails the checks.
  std::atomic<bool> own_wait{true}, has_stack{false};
  ThreadId id = platform::StartThread([&] {
    inside = platform::CurrentThreadId();
    // Waiting for itself could never succeed, so the call must return false.
    own_wait = platform::WaitThread(platform::CurrentThreadId(), 1000);
    stack_t ss;
    // With a null first argument sigaltstack only reports the current stack; SS_DISABLE in the
    // flags would mean that none is set.
    has_stack = sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE) && ss.ss_size > 0;
    // An exception leaving a plain std::thread would end the process. Here the thread must end
    // normally and WaitThread must still succeed.
    throw std::runtime_error("reported, not fatal");
  });
  ASSERT_TRUE(platform::WaitThread(id, 10000));
  EXPECT_EQ(inside.load(), id);
  EXPECT_FALSE(own_wait.load());
  EXPECT_TRUE(has_stack.load());
}

// The main thread's thread-local objects are destroyed before the exit
// handlers run; a handler that asks for the current thread (an object of
// static life shutting down) gets none, never the freed record.
TEST(ThreadDeathTest, ExitHandlersAfterTheThreadsLocalsSeeNoThread) {
  EXPECT_EXIT(
      {
        ASSERT_NE(platform::AttachCurrentThread(), 0u);
        struct AtExit {
          ~AtExit() {
            const bool none = platform::CurrentThreadId() == 0 && platform::CurrentQueue() == nullptr;
            // _Exit ends the process on the spot and replaces the status given to exit. So 0
            // proves that the handler ran and saw no thread, 3 that it still saw one, and 1 that
            // it never got this far.
            std::_Exit(none ? 0 : 3);
          }
        };
        static AtExit at_exit;
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Thread, AttachGivesForeignThreadAnId) {
  std::atomic<ThreadId> id{0};
  std::atomic<bool> quit{false};
  std::thread foreign([&] {
    EXPECT_EQ(platform::CurrentThreadId(), 0u);
    // Storing the id also releases the main thread, which spins until it is nonzero before posting
    // the quit.
    id = platform::AttachCurrentThread();
    // Attaching again returns the existing id instead of making a second one.
    EXPECT_EQ(platform::AttachCurrentThread(), id.load());
    Message m;
    quit = platform::CurrentQueue()->Get(&m, 10000) == MessageQueue::GetResult::kQuit;
    // Detaching ends the id while the std::thread itself runs on, so the current id is 0 again and
    // the id no longer counts as alive.
    platform::DetachCurrentThread();
    EXPECT_EQ(platform::CurrentThreadId(), 0u);
  });
  while (id == 0) std::this_thread::yield();
  EXPECT_TRUE(platform::PostQuitToThread(id));
  foreign.join();
  EXPECT_TRUE(quit.load());
  EXPECT_FALSE(platform::IsThreadAlive(id));
}

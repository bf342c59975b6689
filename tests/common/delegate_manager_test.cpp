/*
 * Drives CDelegateManager with plain callbacks that write what they saw into a shared Probe, which
 * the test thread then checks. Invoke gets a call and, optionally, a completion; an asynchronous
 * run hands back the thread id, which the tests use to wait for the thread or ask whether it is
 * tracked. WaitForRelease holds a thread open until the test sets a flag, and Loop ends on a quit
 * message, so each test can choose which threads Shutdown is able to end. A Probe has to outlive
 * every thread that uses it, which matters most where threads outlast their manager.
 */
#include "common/delegate_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/threads/message_queue.h"

using platform::ThreadId;

namespace {

// Worker threads write these fields while the test thread reads or polls them, hence the atomics.
// The manager pointer is plain because it is set before the thread that reads it starts.
struct Probe {
  std::atomic<int> calls{0};
  std::atomic<int> completions{0};
  std::atomic<int> last_result{0};
  std::atomic<ThreadId> call_thread{0};
  std::atomic<ThreadId> completion_thread{0};
  std::atomic<bool> tracked_in_completion{false};
  std::atomic<bool> release{false};
  CDelegateManager* manager = nullptr;
};

// Hands its argument back as the result, so a test can follow one number from Invoke to the
// completion.
int Count(void* o, int arg) {
  auto* p = static_cast<Probe*>(o);
  ++p->calls;
  p->call_thread = platform::CurrentThreadId();
  return arg;
}

// Polls a flag instead of reading the message queue, so a quit message has no effect and only the
// test can end it.
int WaitForRelease(void* o, int arg) {
  auto* p = static_cast<Probe*>(o);
  while (!p->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Count(o, arg);
}

// A message loop that ends on quit.
int Loop(void* o, int) {
  // A null object is allowed, so a loop can also run without a Probe.
  if (o) ++static_cast<Probe*>(o)->calls;
  platform::Message m;
  // Any result other than kMessage ends the loop, not just a quit.
  while (platform::CurrentQueue()->Get(&m) == platform::MessageQueue::GetResult::kMessage) {
  }
  return 0;
}

// Raises completions last, so a reader that sees the new count also sees the other fields filled
// in.
void Done(void* o, int result) {
  auto* p = static_cast<Probe*>(o);
  p->completion_thread = platform::CurrentThreadId();
  if (p->manager) p->tracked_in_completion = p->manager->IsTracked(platform::CurrentThreadId());
  p->last_result = result;
  ++p->completions;
}

}  // namespace

TEST(DelegateManager, RefusesEmptyCallsAndCompletionsWithoutFunction) {
  CDelegateManager mgr;
  Probe p;
  // 99 is a marker: it must survive, which shows that a refused Invoke does not write the id.
  ThreadId id = 99;
  struct Case {
    CDelegate call;
    CCompletionDelegate done;
    bool async;
  } cases[] = {
      {{nullptr, nullptr}, {}, false},
      {{&p, nullptr}, {}, false},
      {{&p, nullptr}, {}, true},
      {{&p, &Count}, {&p, nullptr}, true},
      {{&p, &Count}, {&p, nullptr}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(mgr.Invoke(c.call, 5, c.async, &id, true, c.done), -1);
  EXPECT_EQ(p.calls.load(), 0);
  EXPECT_EQ(id, 99u);
}

TEST(DelegateManager, SynchronousRunReturnsTheCallsResult) {
  CDelegateManager mgr;
  Probe p;
  ThreadId id = 99;
  // Count returns its argument, so -7 comes straight back. The id changes from 99 to 0 because no
  // thread was started.
  EXPECT_EQ(mgr.Invoke({&p, &Count}, -7, false, &id, true, {&p, &Done}), -7);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(p.calls.load(), 1);
  EXPECT_EQ(p.completions.load(), 0);  // no completion on a synchronous run
  EXPECT_EQ(mgr.Invoke({nullptr, [](void*, int a) { return a + 1; }}, 1, false), 2);
}

TEST(DelegateManager, CompletionRunsOnTheCallsThreadBeforeItIsForgotten) {
  CDelegateManager mgr;
  Probe p;
  p.manager = &mgr;
  ThreadId id = 0;
  // The call blocks until release is set, so the thread cannot end before IsTracked is checked
  // below.
  ASSERT_EQ(mgr.Invoke({&p, &WaitForRelease}, 42, true, &id, true, {&p, &Done}), 0);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(mgr.IsTracked(id));
  p.release = true;
  ASSERT_TRUE(platform::WaitThread(id, 10000));
  // 42 went in as the argument, came back through Count and reached Done as the result.
  EXPECT_EQ(p.last_result.load(), 42);
  EXPECT_EQ(p.call_thread.load(), id);
  EXPECT_EQ(p.completion_thread.load(), id);
  EXPECT_TRUE(p.tracked_in_completion.load());
  EXPECT_FALSE(mgr.IsTracked(id));  // the thread removed itself
}

TEST(DelegateManager, ShutdownQuitsEveryTrackedLoopAndAddedThreads) {
  CDelegateManager mgr;
  EXPECT_EQ(mgr.Shutdown(), 0);  // nothing tracked: at once
  Probe p;
  std::vector<ThreadId> ids(3);
  for (ThreadId& id : ids) ASSERT_EQ(mgr.Invoke({&p, &Loop}, 0, true, &id), 0);
  // A thread started elsewhere and recorded by id.
  ThreadId other = platform::StartThread([] { Loop(nullptr, 0); });
  mgr.AddThread(other);
  EXPECT_TRUE(mgr.IsTracked(other));
  mgr.AddThread(0);
  // Waiting for the end first makes it certain that AddThread meets a dead thread, which it must
  // not record.
  ThreadId ended = platform::StartThread([] {});
  ASSERT_TRUE(platform::WaitThread(ended, 10000));
  mgr.AddThread(ended);
  EXPECT_FALSE(mgr.IsTracked(ended));

  EXPECT_EQ(mgr.Shutdown(10000), 0);
  for (ThreadId id : ids) {
    EXPECT_FALSE(platform::IsThreadAlive(id));
    EXPECT_FALSE(mgr.IsTracked(id));
  }
  EXPECT_FALSE(platform::IsThreadAlive(other));
}

TEST(DelegateManager, ShutdownGivesUpAtTheLimitAndCountsWhatRuns) {
  CDelegateManager mgr;
  Probe p;  // WaitForRelease ignores quit
  ThreadId stuck = 0, loop = 0;
  ASSERT_EQ(mgr.Invoke({&p, &WaitForRelease}, 0, true, &stuck), 0);
  ASSERT_EQ(mgr.Invoke({&p, &Loop}, 0, true, &loop), 0);
  const auto t0 = std::chrono::steady_clock::now();
  // After 50 ms the loop has quit but the blocked call still runs, so the count of threads left is
  // 1.
  EXPECT_EQ(mgr.Shutdown(50), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(mgr.IsTracked(stuck));  // kept for a later shutdown
  EXPECT_FALSE(mgr.IsTracked(loop));
  p.release = true;
  EXPECT_EQ(mgr.Shutdown(10000), 0);
  EXPECT_FALSE(mgr.IsTracked(stuck));
}

TEST(DelegateManager, LateThreadLeavesADestroyedManagerAlone) {
  // Declared outside the block because both threads still use it after the manager is gone.
  Probe p;
  ThreadId id = 0, tracked = 0;
  {
    CDelegateManager mgr;
    // Neither call ends before release is set, so this limit is what lets the destructor return.
    mgr.SetShutdownTimeout(20);
    ASSERT_EQ(mgr.Invoke({&p, &WaitForRelease}, 0, true, &id, false), 0);  // untracked
    ASSERT_EQ(mgr.Invoke({&p, &WaitForRelease}, 0, true, &tracked, true), 0);
    // The destructor waits (limited) for both, then lets go.
  }
  EXPECT_TRUE(platform::IsThreadAlive(id));
  // A new manager, likely at the same address: the old threads' ends must not touch it.
  CDelegateManager again;
  ThreadId mine = 0;
  ASSERT_EQ(again.Invoke({nullptr, &Loop}, 0, true, &mine), 0);
  p.release = true;
  ASSERT_TRUE(platform::WaitThread(id, 10000));
  ASSERT_TRUE(platform::WaitThread(tracked, 10000));
  EXPECT_EQ(p.calls.load(), 2);
  // The two old threads have ended by now, and their cleanup must not have dropped this manager's
  // own entry.
  EXPECT_TRUE(again.IsTracked(mine));
  EXPECT_EQ(again.Shutdown(10000), 0);
}

TEST(DelegateManager, StressShortCallsRacingShutdownNeverHang) {
  const int rounds = std::getenv("ORV_SANITIZED") ? 10 : 30;
  // A hang shows as a round that outlasts the shutdown time limit; the rounds'
  // sum depends on how busy the machine is, so it is not what is checked.
  constexpr int kShutdownLimitMs = 10000;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const auto t0 = std::chrono::steady_clock::now();
    CDelegateManager mgr;
    mgr.SetShutdownTimeout(kShutdownLimitMs);
    std::atomic<int> started{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
      callers.emplace_back([&, c] {
        for (int i = 0; i < 25; ++i) {
          // For caller 0 this picks i = 0, 3, ..., 24, so 9 of its 25 calls are loops and the rest
          // return at once.
          const bool loop = (i + c) % 3 == 0;
          CDelegate call{nullptr, loop ? &Loop : [](void*, int a) { return a; }};
          const bool track = loop || (i % 4) != 0;  // untracked calls end by themselves
          if (mgr.Invoke(call, i, true, nullptr, track) == 0) ++started;
        }
      });
    }
    // Callers may still be adding threads, so the number left over is not fixed and only a
    // negative result is wrong.
    EXPECT_GE(mgr.Shutdown(), 0);  // races the callers
    // Joining first means no Invoke can follow, which is why the next Shutdown can be held to
    // exactly 0. The callers also hold references to mgr and started.
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(mgr.Shutdown(), 0);  // every tracked loop ends on quit
    EXPECT_GT(started.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kShutdownLimitMs));
  }
}

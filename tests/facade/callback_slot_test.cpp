/*
 * Exercises CallbackSlot, which holds one replaceable callable and reports through SlotResult
 * whether a call ran and what it returned. The central rule is that Clear waits for a call in
 * flight on another thread, so an owner may free what the callable uses straight afterwards. Two
 * cases would deadlock under a plain wait: a clear from inside the call itself, and a clear on the
 * UI thread while the call hands work to that thread. Atomics and short sleeps steer the threads
 * into these overlaps.
 */
#include "facade/callback_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "facade/ui_runable_object.h"
#include "platform/threads/thread.h"
#include "tests/facade/framework_fixture.h"

namespace {

TEST(CallbackSlot, EmptySetCalledThrowingAndCleared) {
  CallbackSlot<int(int)> slot;
  // With no callable, the result carries ran false and a zero value, so a caller must look at ran
  // to tell this from a real 0.
  SlotResult<int> r = slot.Call(4);
  EXPECT_FALSE(r.ran);
  EXPECT_EQ(r.value, 0);
  EXPECT_FALSE(slot.IsSet());

  slot.Set([](int x) { return x * 3; });
  EXPECT_TRUE(slot.IsSet());
  r = slot.Call(4);
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.value, 12);

  ErrorLines errors;
  // The exception must not reach the caller: Call turns it into the value 0 and one error line
  // holding its text.
  slot.Set([](int) -> int { throw std::runtime_error("slot fault"); });
  r = slot.Call(1);
  EXPECT_EQ(r.value, 0);
  ASSERT_EQ(errors.lines().size(), 1u);
  EXPECT_NE(errors.lines()[0].find("slot fault"), std::string::npos);

  slot.Clear();
  EXPECT_FALSE(slot.Call(1).ran);  // after the clear nothing runs
  slot.Set(nullptr);               // an empty callable clears too
  EXPECT_FALSE(slot.IsSet());

  CallbackSlot<bool()> flag;
  EXPECT_FALSE(flag.Call().value);
  CallbackSlot<void(const std::vector<int>&)> list;
  EXPECT_FALSE(list.Call(std::vector<int>{1}).ran);
  int total = 0;
  list.Set([&](const std::vector<int>& v) { total += static_cast<int>(v.size()); });
  EXPECT_TRUE(list.Call(std::vector<int>{1, 2}).ran);
  EXPECT_EQ(total, 2);
}

// The owner frees what its callable uses right after the clear.
TEST(CallbackSlot, AClearReturnsOnlyAfterAnotherThreadsCallInFlight) {
  CallbackSlot<void()> slot;
  auto owned = std::make_unique<int>(0);
  std::atomic<bool> in_call{false}, release{false}, call_done{false};
  slot.Set([&, p = owned.get()] {
    in_call = true;
    while (!release) std::this_thread::yield();
    // Keeps the call running for 20 ms after release, so a Clear that returned early would find
    // call_done still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    *p = 5;  // after a clear that did not wait, this writes freed memory
    call_done = true;
  });
  std::thread caller([&] { EXPECT_TRUE(slot.Call().ran); });
  while (!in_call) std::this_thread::yield();
  // The release comes from a third thread because this one is about to block in Clear.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  slot.Clear();
  EXPECT_TRUE(call_done);
  owned.reset();
  caller.join();
  releaser.join();
}

TEST(CallbackSlot, AClearInsideItsOwnCallReturnsAtOnceAndTheCallEnds) {
  CallbackSlot<int()> slot;
  std::atomic<bool> cleared_inside{false};
  slot.Set([&] {
    // The lambda goes on using its captures after this line, so the slot must keep the callable
    // alive until the call has ended, and still deliver its 1.
    slot.Clear();  // waiting for its own call would never end
    cleared_inside = true;
    return 1;
  });
  EXPECT_EQ(slot.Call().value, 1);
  EXPECT_TRUE(cleared_inside);
  EXPECT_FALSE(slot.IsSet());
  EXPECT_FALSE(slot.Call().ran);

  // Replacing from inside the call: the new callable is in place afterwards.
  CallbackSlot<int()> replaced;
  replaced.Set([&] {
    replaced.Set([] { return 7; });
    return 6;
  });
  EXPECT_EQ(replaced.Call().value, 6);
  EXPECT_EQ(replaced.Call().value, 7);
}

TEST(CallbackSlot, ClearedOnTheUiThreadWhileItsCallOnAWorkerHandsWorkOver) {
  CallbackSlot<int()> slot;
  std::atomic<bool> in_call{false};
  // -1 can't be mistaken for a hand-over that returned 0 or 1.
  std::atomic<int> handed{-1};
  slot.Set([&] {
    in_call = true;
    // Gives the UI thread time to enter Clear first. Clear must then go on serving handed-over
    // work while it waits; otherwise each thread would wait for the other.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CUIRunableObject object;
    handed = object.RunOnUIThread([] {});  // the UI thread is inside Clear meanwhile
    return 1;
  });
  std::thread worker([&] { EXPECT_EQ(slot.Call().value, 1); });
  while (!in_call) std::this_thread::yield();
  ASSERT_EQ(FrameworkUi::Run([&] { slot.Clear(); }), 1);
  worker.join();
  EXPECT_EQ(handed, 1);
}

TEST(CallbackSlot, CallsFromManyThreadsWhileTheCallableIsReplaced) {
  CallbackSlot<int(int)> slot;
  slot.Set([](int x) { return x; });
  std::atomic<bool> stop{false};
  std::atomic<long> ran{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i) {
    callers.emplace_back([&] {
      while (!stop) {
        SlotResult<int> r = slot.Call(3);
        if (r.ran) {
          // The first callable and those with an even i return 3, those with an odd i return 3 * 2
          // = 6. Any other value means a call saw a damaged callable.
          EXPECT_TRUE(r.value == 3 || r.value == 6);
          ++ran;
        }
      }
    });
  }
  // At least 200 replacements, and on until the callers have made calls among them.
  for (int i = 0; i < 200 || (ran < 500 && i < 2000000); ++i) {
    // The callable owns this vector, so replacing it while a call still reads it would touch freed
    // memory.
    auto big = std::make_shared<std::vector<int>>(64, i);
    slot.Set([big](int x) { return (*big)[0] >= 0 ? x * (1 + (*big)[0] % 2) : 0; });
    // Every third round empties the slot, which is why callers count only the calls that ran.
    if (i % 3 == 0) slot.Clear();
  }
  // Set before the joins, as the callers loop until they see it.
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_GT(ran, 0);
}

}  // namespace

/*
 * Checks how a thread's dispatcher serves its queue: sends before posts, quits passed outward from
 * nested loops, and exceptions kept from ending the loop. The test thread owns both the dispatcher
 * and a window, and two vectors tell apart what the window procedure received and what went to the
 * thread's handler. Other threads post or send to it, and their messages wait until the test
 * thread dispatches or runs a nested loop.
 */
#include "platform/uithread/dispatcher.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/threads/message_queue.h"
#include "platform/threads/thread_send.h"
#include "platform/uithread/headless_windows.h"
#include "platform/uithread/window.h"
#include "tests/platform/uithread/ui_test_thread.h"

using platform::Dispatcher;
using platform::Message;
using platform::WindowMessage;

namespace {

// The zero timeout makes poll report the present state without waiting.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// The test's main thread serves a window of its own, whose procedure records codes.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = windows().CreateWindow({0, 0, 10, 10}, [this](WindowMessage& m) {
      seen_.push_back(m.code);
      // Ten times the code makes an answer traceable to its message: a send of 4 must return 40.
      return static_cast<int64_t>(m.code) * 10;
    });
  }
  void TearDown() override {
    windows().DestroyWindow(window_);
    dispatcher_.DispatchPending();  // nothing of one case reaches the next
  }
  static platform::HeadlessWindows& windows() { return platform::DefaultHeadlessWindows(); }
  size_t Waiting() { return platform::CurrentQueue()->Size(); }

  Dispatcher dispatcher_{[this](Message& m) { handled_.push_back(m.code); }};
  platform::WindowHandle window_ = 0;
  std::vector<uint32_t> seen_;
  std::vector<uint32_t> handled_;
};

TEST_F(DispatcherTest, DispatchPendingServesTheSendFirstThenThePostsInOrder) {
  for (uint32_t code : {1u, 2u, 3u}) ASSERT_TRUE(platform::PostWindowMessage(window_, code, 0, 0));
  std::atomic<int64_t> answer{-1};
  std::thread sender([&] { answer = platform::SendWindowMessage(window_, 4, 0, 0); });
  while (Waiting() < 4) std::this_thread::yield();

  EXPECT_FALSE(dispatcher_.DispatchPending());
  sender.join();
  EXPECT_EQ(seen_, (std::vector<uint32_t>{4, 1, 2, 3}));
  EXPECT_EQ(answer, 40);
  // Nothing waits any more: it returns at once.
  EXPECT_FALSE(dispatcher_.DispatchPending());
  EXPECT_EQ(seen_.size(), 4u);
}

TEST_F(DispatcherTest, APostFromAnotherThreadMakesTheDescriptorReadableUntilServed) {
  dispatcher_.DispatchPending();
  EXPECT_FALSE(Readable(dispatcher_.WakeFd()));
  std::thread poster([&] { ASSERT_TRUE(platform::PostThreadMessage(dispatcher_.thread(), Message(77))); });
  poster.join();
  EXPECT_TRUE(Readable(dispatcher_.WakeFd()));
  EXPECT_FALSE(dispatcher_.DispatchPending());
  EXPECT_FALSE(Readable(dispatcher_.WakeFd()));
  EXPECT_EQ(handled_, std::vector<uint32_t>{77});
}

TEST_F(DispatcherTest, QuitEndsTheServingAndANestedLoopPassesItOutward) {
  ASSERT_TRUE(platform::PostThreadMessage(dispatcher_.thread(), Message(5)));
  ASSERT_TRUE(platform::PostQuitToThread(dispatcher_.thread(), 3));
  ASSERT_TRUE(platform::PostThreadMessage(dispatcher_.thread(), Message(6)));
  // The queue holds 5, the quit and 6. The nested loop handles 5, stops at the quit and leaves 6
  // unserved, although its condition never holds.
  EXPECT_EQ(dispatcher_.RunNested([] { return false; }, 10000), Dispatcher::Step::kQuit);
  EXPECT_EQ(handled_, std::vector<uint32_t>{5});
  int code = 0;
  // The outer loop gets the quit again, after what was behind it.
  EXPECT_TRUE(dispatcher_.DispatchPending(&code) || dispatcher_.DispatchPending(&code));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(handled_, (std::vector<uint32_t>{5, 6}));
}

TEST_F(DispatcherTest, ANestedLoopServesOthersSendsUntilItsConditionHolds) {
  std::atomic<bool> done{false};
  std::atomic<int64_t> answer{0};
  std::thread worker([&] {
    answer = platform::SendWindowMessage(window_, 9, 0, 0);  // served inside the nested loop
    done = true;
    // Wakes the nested loop after the flag is set, so that it tests its condition again.
    platform::WakeThread(dispatcher_.thread());
  });
  EXPECT_EQ(dispatcher_.RunNested([&] { return done.load(); }, 30000), Dispatcher::Step::kDone);
  worker.join();
  EXPECT_EQ(answer, 90);
  EXPECT_EQ(dispatcher_.RunNested([] { return false; }, 20), Dispatcher::Step::kTimeout);
}

TEST_F(DispatcherTest, AThrowingHandlerOrProcedureLeavesTheLoopRunning) {
  // Remembered because the inner dispatcher takes over as the current one for its scope, and its
  // destructor has to put this one back.
  Dispatcher* outer = Dispatcher::Current();
  {
    Dispatcher throwing([](Message&) { throw std::runtime_error("handler"); });
    EXPECT_EQ(Dispatcher::Current(), &throwing);
    platform::WindowHandle bad = windows().CreateWindow({}, [](WindowMessage&) -> int64_t {
      throw std::logic_error("procedure");
    });
    ASSERT_TRUE(platform::PostThreadMessage(throwing.thread(), Message(1)));
    ASSERT_TRUE(platform::PostWindowMessage(bad, 2, 0, 0));
    EXPECT_FALSE(throwing.DispatchPending());
    // An exception in the procedure does not reach the sender; the answer is 0 instead.
    EXPECT_EQ(platform::SendWindowMessage(bad, 3, 0, 0), 0);  // on its own thread: direct
    windows().DestroyWindow(bad);
  }
  EXPECT_EQ(Dispatcher::Current(), outer);
}

TEST_F(DispatcherTest, RunOneWaitsForTheNextMessageWithinItsLimit) {
  EXPECT_EQ(dispatcher_.RunOne(10), Dispatcher::Step::kTimeout);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(platform::PostWindowMessage(window_, 11, 0, 0));
  });
  // The post comes about 30 milliseconds later, so the call has to sleep and be woken by it. The
  // large limit is there for slow machines and is not waited out.
  EXPECT_EQ(dispatcher_.RunOne(30000), Dispatcher::Step::kDispatched);
  late.join();
  EXPECT_EQ(seen_, std::vector<uint32_t>{11});
}

}  // namespace

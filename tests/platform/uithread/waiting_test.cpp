/*
 * Tests waits that block a UI thread and yet let it answer messages sent from other threads. The
 * fixture gives the test thread a dispatcher and a headless window whose procedure counts its
 * calls and answers with the message code. Worker threads send to that window while the test
 * thread sits in a join, a wake list or a dialog. An answer equal to the code therefore shows that
 * the wait itself served the send.
 */
#include "platform/uithread/waiting.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/dialog/dialog.h"
#include "platform/threads/message_queue.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"
#include "platform/uithread/window.h"
#include "tests/platform/test_temp_dir.h"
#include "tests/platform/uithread/ui_test_thread.h"

using platform::WindowMessage;
using Clock = std::chrono::steady_clock;

namespace {

long long MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

class WaitingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The procedure counts posted and sent messages alike in served_, so a test tells them apart
    // by when the count rises.
    window_ = platform::DefaultHeadlessWindows().CreateWindow({}, [this](WindowMessage& m) {
      ++served_;
      return static_cast<int64_t>(m.code);
    });
  }
  void TearDown() override {
    platform::DefaultHeadlessWindows().DestroyWindow(window_);
    // Runs after the window is gone, so messages still queued for it are taken here and do not
    // stay for the next test on this thread.
    dispatcher_.DispatchPending();
  }
  platform::Dispatcher dispatcher_;
  platform::WindowHandle window_ = 0;
  std::atomic<int> served_{0};
};

TEST_F(WaitingTest, JoinServingReturnsRightAfterTheEndAndServesOnlySentMessages) {
  std::atomic<Clock::rep> ended_at{0};
  std::atomic<int64_t> answer{0};
  ASSERT_TRUE(platform::PostWindowMessage(window_, 1, 0, 0));  // posted: stays queued
  const platform::ThreadId worker = platform::StartThread([&] {
    answer = platform::SendWindowMessage(window_, 2, 0, 0);  // sent: served by the join
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended_at = Clock::now().time_since_epoch().count();
  });
  ASSERT_NE(worker, 0u);
  EXPECT_TRUE(platform::JoinServing(worker, 30000));
  const auto returned = Clock::now();
  // Woken by the thread's end, not by a poll: well under a poll period even
  // when the machine is busy.
  EXPECT_LT(MsBetween(Clock::time_point(Clock::duration(ended_at.load())), returned), ScaledMs(250));
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(served_, 1);
  // Only now does the posted message run, which takes the count from 1 to 2.
  dispatcher_.DispatchPending();
  EXPECT_EQ(served_, 2);

  EXPECT_TRUE(platform::JoinServing(worker, 0));  // ended: at once
  EXPECT_FALSE(platform::JoinServing(platform::CurrentThreadId(), 1000));
}

TEST_F(WaitingTest, JoinServingGivesUpAtItsLimit) {
  std::atomic<bool> release{false};
  const platform::ThreadId worker = platform::StartThread([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const auto start = Clock::now();
  EXPECT_FALSE(platform::JoinServing(worker, 50));
  // The cast to milliseconds cuts off fractions: a wait of 49.9 ms reads as 49.
  EXPECT_GE(MsBetween(start, Clock::now()), 49);
  // The worker loops on a local of this test, so it has to be released and joined before the test
  // returns.
  release = true;
  EXPECT_TRUE(platform::JoinServing(worker, 30000));
}

TEST_F(WaitingTest, AWakeListWakesWaitersWithAndWithoutAQueue) {
  platform::WakeList list;
  std::atomic<int> value{0};
  std::atomic<bool> plain_done{false};
  std::thread plain([&] {  // no client thread: waits on the list's condition variable
    EXPECT_TRUE(list.Wait([&] { return value.load() >= 1; }, 30000));
    plain_done = true;
  });
  std::thread changer([&] {
    // This send blocks until the test thread serves it inside its own Wait, so value cannot become
    // 1 before that wait has handled a message.
    EXPECT_EQ(platform::SendWindowMessage(window_, 3, 0, 0), 3);  // served while waiting
    // Set before the notification, so that a woken waiter finds its condition true.
    value = 1;
    list.NotifyAll();
  });
  EXPECT_TRUE(list.Wait([&] { return value.load() >= 1; }, 30000));
  changer.join();
  plain.join();
  EXPECT_TRUE(plain_done);
  EXPECT_EQ(served_, 1);
  EXPECT_FALSE(list.Wait([] { return false; }, 10));
}

// A dialog program that takes its time: the UI thread keeps serving sends.
TEST_F(WaitingTest, ADialogOnTheUiThreadServesSentMessagesWhileItWaits) {
  TestTempDir dir;
  const std::string program = dir.path() + "/zenity";
  {
    // The inner block closes the file before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream script(program);
    script << "#!/bin/sh\nsleep 1\nexit 0\n";
  }
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // The directory goes in front, so a search through PATH meets the script before an installed
  // program of that name.
  setenv("PATH", (dir.path() + ":" + old_path).c_str(), 1);
  setenv("DISPLAY", ":97", 1);
  unsetenv("ORV_DIALOG_ANSWER");

  std::atomic<bool> in_dialog{false};
  std::atomic<int64_t> answer{0};
  std::thread worker([&] {
    while (!in_dialog) std::this_thread::yield();
    answer = platform::SendWindowMessage(window_, 4, 0, 0);
  });
  in_dialog = true;
  EXPECT_TRUE(platform::AskOkCancel("text", "caption"));
  // Read before RunNested, which would also serve the send and so hide a dialog that did not.
  const bool answered_in_dialog = answer == 4;
  in_dialog = false;
  dispatcher_.RunNested([&] { return answer != 0; }, 30000);  // in any case the worker is released
  worker.join();
  EXPECT_TRUE(answered_in_dialog);
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("DISPLAY");
  EXPECT_EQ(answer, 4);
  EXPECT_EQ(served_, 1);
}

}  // namespace

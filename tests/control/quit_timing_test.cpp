// The quit procedure's guard and its forced exit, with short timings and a
// terminate that records instead of ending the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "control/ov_ui_main.h"

namespace ctrl = orv::winclient::ui::ctrl;
using Clock = std::chrono::steady_clock;

namespace {

// Shared between the test thread and the thread that ends a hanging quit, so the fields are
// written under mu.
struct TerminateRecord {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  int code = -1;
  Clock::time_point at;
  void Note(int c) {
    std::lock_guard<std::mutex> lock(mu);
    ++calls;
    code = c;
    at = Clock::now();
    cv.notify_all();
  }
  // The predicate looks at the count, so a call made before the wait began is seen at once. False
  // means that no call came within ms, which a test may also want.
  bool WaitCalled(int ms) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return calls > 0; });
  }
};

// Waits for the application's worker threads; the number still running.
int Runner(ctrl::COvUIMain& app) { return app.Runner().Shutdown(20000); }

}  // namespace

// The hook holds the first quit at step 8, so the 400 ms run out while it is still inside. As the
// terminate merely records, the test can then look at the guard, let the quit go on and see it
// finish.
TEST(QuitTiming, AHangingQuitIsEndedAfterTheDelayAndASecondQuitIsRefused) {
  ctrl::AppTimings timings;
  timings.forced_exit_ms = 400;
  ctrl::COvUIMain app(timings);
  TerminateRecord record;
  app.SetTerminateForTest([&record](int code) { record.Note(code); });
  std::mutex release_mu;
  std::condition_variable release_cv;
  bool release = false;
  // The hook is static and captures locals by reference, so it has to be cleared before this test
  // returns.
  ctrl::COvUIMain::SetQuitStepHook([&](int step) {
    if (step != 8) return;
    std::unique_lock<std::mutex> lock(release_mu);
    release_cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
  });

  // Taken before the quit thread starts, so the measured time includes the whole delay and cannot
  // come out shorter than 400 ms.
  const Clock::time_point began = Clock::now();
  // 99 is neither of the results expected here, 0 and -1, so a 0 at the end really came from the
  // first quit.
  std::atomic<int> first{99};
  std::thread quit([&] { first = app.QuitAppProc(); });
  ASSERT_TRUE(record.WaitCalled(20000));
  EXPECT_EQ(record.code, 1);
  EXPECT_GE(record.at - began, std::chrono::milliseconds(400));
  EXPECT_EQ(app.QuitAppProc(), -1);  // the guard stays set
  EXPECT_TRUE(app.IsQuitting());
  {
    // Set under the mutex, so the change cannot fall between the hook's look at the flag and its
    // going to sleep, where the notify would be lost.
    std::lock_guard<std::mutex> lock(release_mu);
    release = true;
  }
  release_cv.notify_all();
  quit.join();
  EXPECT_EQ(first.load(), 0);
  ctrl::COvUIMain::SetQuitStepHook(nullptr);
  EXPECT_EQ(record.calls, 1);
}

TEST(QuitTiming, AQuitThatEndsInTimeNeverTerminates) {
  ctrl::AppTimings timings;
  timings.forced_exit_ms = 300;
  // Declared outside the block, because the terminate callback refers to it and it is read after
  // the application object is gone.
  TerminateRecord record;
  {
    ctrl::COvUIMain app(timings);
    app.SetTerminateForTest([&record](int code) { record.Note(code); });
    EXPECT_EQ(app.QuitAppProc(), 0);
    // Shut-down (here the object's end) calls the forced exit off and joins its thread.
  }
  // 600 ms is twice the delay of 300 ms, so a forced exit that was still pending would have been
  // recorded by now.
  EXPECT_FALSE(record.WaitCalled(600));
}

TEST(LogoutGuard, ASecondLogoutWhileOneRunsIsDropped) {
  ctrl::COvUIMain app;
  std::mutex mu;
  std::condition_variable cv;
  int shutdowns = 0;
  bool release = false;
  ctrl::COvUIMain::SetQuitStepHook([&](int step) {
    if (step != ctrl::COvUIMain::kLogoutShutdownStep) return;
    std::unique_lock<std::mutex> lock(mu);
    ++shutdowns;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
  });
  app.StartLogout(true);
  {
    std::unique_lock<std::mutex> lock(mu);
    // Once the count is 1 the first logout is known to be held inside the hook, so the two calls
    // below surely meet a running one.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return shutdowns == 1; }));
  }
  EXPECT_TRUE(app.IsLoggingOut());
  app.StartLogout(true);  // the facade's second forced-offline entry
  app.StartLogout(false);
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
  while (app.IsLoggingOut() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(app.IsLoggingOut());
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(shutdowns, 1);
  }
  // A logout after the first one ended runs again.
  {
    std::lock_guard<std::mutex> lock(mu);
    // The flag is still true from the first round, so the next logout finds its predicate met and
    // passes the hook without waiting.
    release = true;
  }
  app.StartLogout(true);
  const Clock::time_point end2 = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu);
      // Leaves at the second shutdown or at the deadline; in the latter case the count check at
      // the end reports the failure.
      if (shutdowns == 2 || Clock::now() > end2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The workers must have ended before the hook is cleared and the locals it refers to go out of
  // scope.
  EXPECT_EQ(Runner(app), 0);
  ctrl::COvUIMain::SetQuitStepHook(nullptr);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(shutdowns, 2);
}

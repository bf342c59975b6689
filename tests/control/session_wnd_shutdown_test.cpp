// Shut-down with updates in flight, in a binary of its own (ending the
// hand-overs is for good): a facade thread waits for the UI thread inside a
// registry call while holding a lock of its own; the UI thread ends the
// hand-overs before it takes that lock, as UnInit does, and both go on.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "control/ov_session_wnd_manager.h"
#include "facade/session_data_store.h"
#include "tests/control/session_wnd_fixture.h"

namespace {

using orv::winclient::ui::ctrl::COvSessionWndManager;
using namespace session_wnd_test;

TEST(SessionWndShutdown, EndingHandOversReleasesAFacadeThreadWaitingWithALockHeld) {
  TestWindows windows;
  SessionDataStore store;
  COvSessionWndManager manager(&windows.factory);
  manager.SetSessionDataStore(&store);
  ASSERT_TRUE(manager.CreateSessionWnd(42, 1, 12));
  (void)windows.journal.Take();

  std::mutex facade_lock;  // a manager's lock the facade thread holds while it hands over
  std::atomic<bool> holding{false}, returned{false};
  bool took_lock = false;
  ASSERT_TRUE(RunOnUi([&] {
    // The UI thread is busy here; the facade thread's update waits for it.
    std::thread facade([&] {
      std::lock_guard<std::mutex> lock(facade_lock);
      holding = true;
      manager.AddMessages(42, 1, {CSessionMessage()}, false);
      returned = true;
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CUIRunableObject::Close();
    {
      // Taking the lock can only succeed once the facade thread let go.
      std::unique_lock<std::mutex> lock(facade_lock, std::defer_lock);
      for (int i = 0; i < ScaledMs(20000) && !(took_lock = lock.try_lock()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    facade.join();
    // Work on the UI thread itself still runs: the windows close.
    manager.RemoveAll();
  }));
  EXPECT_TRUE(took_lock);
  EXPECT_TRUE(returned);
  const std::vector<Call> calls = windows.journal.Take();
  EXPECT_EQ(calls, (std::vector<Call>{{L"1#0", "SaveWindowSize"}, {L"1#0", "SetSessionInactive"},
                                      {L"1#0", "ShowView", L"0"}, {L"1#0", "CloseView"}}));
  // From another thread nothing reaches a window any more.
  EXPECT_FALSE(manager.CreateSessionWnd(43, 1, 12));
  EXPECT_EQ(manager.GetCount(), 0u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new session_wnd_test::UiThread);
  return RUN_ALL_TESTS();
}

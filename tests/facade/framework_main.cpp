// The binary's UI thread, and the children that check what only a fresh
// process can show (the values unset, hand-overs closed).
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "facade/headless_main_window.h"
#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"
#include "tests/facade/framework_fixture.h"

int RunFrameworkChild(const std::string& mode);  // framework_child_test.cpp

namespace {

// Stays 0 until SetUp has seen the window ready, so the getters of FrameworkUi give usable values
// only from then on.
std::atomic<platform::ThreadId> g_ui_thread{0};
std::atomic<platform::WindowHandle> g_main_window{0};
std::mutex g_others_mu;
platform::WindowProcedure g_others;  // guarded by g_others_mu

// TearDown's quit makes DispatchPending return true, which ends the loop; the window is then
// destroyed on its own thread while the dispatcher still lives.
class UiThreadEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The thread holds this local by reference, so SetUp may not return before it is set. It is
    // set last, after the window is recorded and published, so no test can hand over work too
    // early.
    std::atomic<bool> ready{false};
    const platform::ThreadId id = platform::StartThread([&ready] {
      platform::Dispatcher dispatcher;
      const platform::WindowHandle main = CreateHeadlessMainWindow([](platform::WindowMessage& m) -> int64_t {
        platform::WindowProcedure others;
        {
          // The handler is copied under the lock and called outside it: a handler that calls
          // SetOtherMessages would otherwise lock the same non-recursive mutex twice.
          std::lock_guard<std::mutex> lock(g_others_mu);
          others = g_others;
        }
        return others ? others(m) : 0;
      });
      RecordMainWindow(main);
      g_main_window = main;
      ready = true;
      // A foreign loop: only the descriptor and DispatchPending.
      for (;;) {
        pollfd p{dispatcher.WakeFd(), POLLIN, 0};
        (void)poll(&p, 1, -1);
        if (dispatcher.DispatchPending()) break;
      }
      platform::DefaultHeadlessWindows().DestroyWindow(main);
    });
    ASSERT_NE(id, 0u);
    while (!ready) (void)platform::WaitThread(id, 1);
    g_ui_thread = id;
  }
  void TearDown() override {
    platform::PostQuitToThread(g_ui_thread);
    EXPECT_TRUE(platform::WaitThread(g_ui_thread, 30000));
  }
};

}  // namespace

platform::ThreadId FrameworkUi::thread() { return g_ui_thread; }
platform::WindowHandle FrameworkUi::main_window() { return g_main_window; }
void FrameworkUi::SetOtherMessages(platform::WindowProcedure procedure) {
  std::lock_guard<std::mutex> lock(g_others_mu);
  g_others = std::move(procedure);
}
int FrameworkUi::Run(std::function<void()> fn) {
  CUIRunableObject object;
  return object.RunOnUIThread(std::move(fn));
}

int main(int argc, char** argv) {
  // Taken before the test environment is registered, so a child has no UI thread and no recorded
  // main window unless its mode makes one.
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunFrameworkChild(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new UiThreadEnvironment);
  return RUN_ALL_TESTS();
}

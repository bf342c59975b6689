// A thread that serves windows: its own dispatcher, a headless window whose
// procedure the test gives, and the dispatcher's loop until the test ends it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <functional>

#include "platform/threads/thread.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"

// Time bounds of the tests, wider under the sanitizers.
inline int ScaledMs(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

class UiTestThread {
 public:
  explicit UiTestThread(platform::WindowProcedure procedure) {
    id_ = platform::StartThread([this, procedure] {
      platform::Dispatcher dispatcher;
      window_ = platform::DefaultHeadlessWindows().CreateWindow({0, 0, 100, 100}, procedure);
      ready_ = true;
      dispatcher.Run();
      platform::DefaultHeadlessWindows().DestroyWindow(window_);
    });
    while (id_ != 0 && !ready_) (void)platform::WaitThread(id_, 1);
  }
  ~UiTestThread() {
    platform::PostQuitToThread(id_);
    (void)platform::WaitThread(id_, 30000);
  }
  platform::ThreadId id() const { return id_; }
  platform::WindowHandle window() const { return window_; }

 private:
  platform::ThreadId id_ = 0;
  std::atomic<bool> ready_{false};
  std::atomic<platform::WindowHandle> window_{0};
};

/*
 * Runs a controller's Init on the calling thread or on a thread of its own and keeps that thread's
 * id until a join has succeeded. StartInit stores the id; WaitInit and JoinInit copy it under
 * init_mu_, wait without the lock and then clear it. WaitInit may give up after its time, while
 * JoinInit goes on in rounds.
 */
#include "facade/ov_base_wnd.h"

#include <glog/logging.h>

#include <atomic>
#include <exception>

#include "platform/uithread/waiting.h"

namespace orv {
namespace winclient {
namespace ui {
namespace ctrl {
namespace {

// One value for all controllers; JoinInit reads it anew for each round, so a change counts from
// the next round on.
std::atomic<int> g_join_round_ms{COvBaseWnd::kDefaultInitJoinRoundMs};

}  // namespace

COvBaseWnd::~COvBaseWnd() { JoinInit(); }

platform::WindowHandle COvBaseWnd::GetHWND() { return hwnd_; }

const wchar_t* COvBaseWnd::GetWindowClassName() { return L"OvBaseWnd"; }

void COvBaseWnd::CenterWindow() {
  if (hwnd_ == 0) return;
  platform::WindowSystem& windows = platform::CurrentWindowSystem();
  platform::Rect rect;
  if (!windows.GetWindowRect(hwnd_, &rect)) return;
  // A window of 800 by 600 on a screen of 1920 by 1080 goes to 560, 240; one 2000 wide gets x =
  // -40.
  const platform::ScreenSize screen = windows.GetScreenSize();
  // Integer division rounds toward zero, also for a window wider than the screen.
  (void)windows.MoveWindow(hwnd_, (screen.width - rect.Width()) / 2, (screen.height - rect.Height()) / 2);
}

void COvBaseWnd::StartInit(bool async) {
  // Catches everything inside the lambda, so a failing Init ends the same way on both paths: with
  // a log line.
  auto run = [this] {
    try {
      Init();
    } catch (const std::exception& e) {
      LOG(ERROR) << "COvBaseWnd::StartInit Init ended by exception: " << e.what();
    } catch (...) {
      LOG(ERROR) << "COvBaseWnd::StartInit Init ended by an unknown exception";
    }
  };
  if (!async) {
    run();
    return;
  }
  JoinInit();
  const platform::ThreadId id = platform::StartThread(run);
  // Without a thread Init does not run at all, and no id is stored.
  if (id == 0) {
    LOG(ERROR) << "COvBaseWnd::StartInit the init thread could not be started";
    return;
  }
  std::lock_guard<std::mutex> lock(init_mu_);
  init_thread_ = id;
}

void COvBaseWnd::WaitInit(int timeout_ms) {
  platform::ThreadId id;
  {
    // The lock covers only the copy; held during the wait, it would block HasPendingInit for as
    // long.
    std::lock_guard<std::mutex> lock(init_mu_);
    id = init_thread_;
  }
  // The init thread cannot wait for its own end.
  if (id == 0 || id == platform::CurrentThreadId()) return;
  if (!platform::JoinServing(id, timeout_ms)) return;  // still running: joined later
  std::lock_guard<std::mutex> lock(init_mu_);
  // Clears the id only if it is still the one that was joined.
  if (init_thread_ == id) init_thread_ = 0;
}

void COvBaseWnd::JoinInit() {
  platform::ThreadId id;
  {
    std::lock_guard<std::mutex> lock(init_mu_);
    id = init_thread_;
  }
  if (id == 0) return;
  if (id == platform::CurrentThreadId()) {
    LOG(ERROR) << "COvBaseWnd::JoinInit called from the init thread itself";
    return;
  }
  for (;;) {
    const int round_ms = g_join_round_ms.load(std::memory_order_relaxed);
    if (platform::JoinServing(id, round_ms)) break;
    LOG(ERROR) << "COvBaseWnd::JoinInit the init thread is still running after " << round_ms << " ms";
  }
  std::lock_guard<std::mutex> lock(init_mu_);
  if (init_thread_ == id) init_thread_ = 0;
}

bool COvBaseWnd::HasPendingInit() const {
  std::lock_guard<std::mutex> lock(init_mu_);
  return init_thread_ != 0;
}

int64_t COvBaseWnd::SendMessage(uint32_t message, uint64_t wparam, int64_t lparam) {
  return platform::SendWindowMessage(hwnd_, message, wparam, lparam);
}

// Zero and negative lengths become 1 ms.
void COvBaseWnd::SetInitJoinRoundMs(int ms) { g_join_round_ms.store(ms > 0 ? ms : 1, std::memory_order_relaxed); }

}  // namespace ctrl
}  // namespace ui
}  // namespace winclient
}  // namespace orv

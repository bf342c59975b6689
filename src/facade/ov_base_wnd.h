// COvBaseWnd: the base of every window controller. It adds to the handler
// table the controller's window handle and an optional initialisation thread,
// centring on the screen and sending to the window.
//
// Virtual operations in slot order: 0 destructor, 1 RegisterEventHandlers,
// 2 EventHandler (both from COvEventHandlerPump), 3 GetHWND,
// 4 GetWindowClassName, 5 CenterWindow, 6 Init, 7 StartInit, 8 WaitInit,
// 9 SendMessage. Controllers add theirs after these.
//
// The init thread: Init may hand work to the UI thread, so every wait for it
// is the waiting form (it serves the hand-overs meanwhile) and nobody ever
// leaves it running unowned: a wait that times out keeps the thread, and it
// is joined later. A controller's destructor calls JoinInit first, before it
// frees anything that Init reads; the base destructor joins as the last guard.
// StartInit, WaitInit, JoinInit and the destructor are called by the
// controller's owner, one thread at a time.
#pragma once

#include <cstdint>
#include <mutex>

#include "facade/ov_event_handler_pump.h"
#include "platform/threads/thread.h"
#include "platform/uithread/window.h"

namespace orv {
namespace winclient {
namespace ui {
namespace ctrl {

class COvBaseWnd : public COvEventHandlerPump {
 public:
  // The default length of one round of JoinInit's wait.
  static constexpr int kDefaultInitJoinRoundMs = 10000;

  COvBaseWnd() = default;
  ~COvBaseWnd() override;

  void RegisterEventHandlers() override {}
  // The window of the controller's view; 0 until the view exists.
  virtual platform::WindowHandle GetHWND();
  virtual const wchar_t* GetWindowClassName();
  // Moves the window to ((screen - window size) / 2), keeping its size and
  // z-order, without activating it. Nothing without a window.
  virtual void CenterWindow();
  // The controller's initialisation; the base does nothing.
  virtual void Init() {}
  // false: runs Init now on the calling thread. true: runs it on a new
  // thread, after waiting (waiting form) for an init thread still pending,
  // so that two Inits never run at once. An exception from Init is logged.
  virtual void StartInit(bool async);
  // Waits up to timeout_ms (waiting form) for a pending init thread; one that
  // is still running stays owned and is joined later. Nothing when none.
  virtual void WaitInit(int timeout_ms);
  // Sends to the controller's window and gives the answer; 0 without a window.
  virtual int64_t SendMessage(uint32_t message, uint64_t wparam, int64_t lparam);

  // Joins a pending init thread in the waiting form, in rounds of the join
  // limit with an ERROR line after each round that it was still running; it
  // never gives up. Nothing when no init thread is pending, and nothing but
  // an ERROR line when called from the init thread itself.
  void JoinInit();
  bool HasPendingInit() const;

  // The length of one round of JoinInit (the facade's shut-down wait limit).
  static void SetInitJoinRoundMs(int ms);

 protected:
  platform::WindowHandle hwnd_ = 0;  // set by the controller once its view exists

 private:
  mutable std::mutex init_mu_;
  platform::ThreadId init_thread_ = 0;  // guarded by init_mu_; 0: none pending
};

}  // namespace ctrl
}  // namespace ui
}  // namespace winclient
}  // namespace orv

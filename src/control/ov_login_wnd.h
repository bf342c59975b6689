// COvLoginWnd: the controller of the sign-in window. Start-up shows it;
// logout brings it back busy ("正在登出...") and then idle; closing it
// quits the application (CloseProc sends IM_CLOSE_LOGIN_WND to its own
// window, which starts the quit).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "control/ov_view_controller.h"

namespace orv::winclient::ui::view {
class CLoginWnd;
}

namespace orv::winclient::ui::ctrl {

class COvLoginWnd : public COvViewController {
 public:
  // The view's login states (view/login_wnd.h).
  static constexpr int kStateBusy = 1;
  static constexpr int kStateIdle = 2;

  COvLoginWnd();

  bool Create() override;
  const wchar_t* GetWindowClassName() override { return L"LoginWnd"; }

  // The view's pass-throughs (any thread).
  void SetMessage(const std::wstring& text);
  void SetLoginState(int state);
  void SetPassword(const std::wstring& password, bool saved);
  void SetDefaultFocus();
  // What the last calls set.
  std::wstring GetMessage() const;
  int GetLoginState() const { return state_.load(); }

  // The close worker: sends IM_CLOSE_LOGIN_WND once at a time.
  int CloseProc();
  // The view's window-message callback (UI thread).
  int64_t OnWindowMessage(uint32_t message, uint64_t wparam, int64_t lparam);

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override;

 private:
  view::CLoginWnd* LoginView();
  static int CloseThunk(void* self, int);
  mutable std::mutex mu_;
  std::wstring message_;  // guarded by mu_
  std::atomic<int> state_{kStateIdle};
  std::atomic<bool> closing_{false};
};

}  // namespace orv::winclient::ui::ctrl

// COvLoginWnd: the controller of the sign-in window. Start-up makes, titles,
// initialises (synchronously), centres and shows it; its Init brings the
// facade up when a logout shut it down, fills the window from the users who
// signed in here before and their settings, and may sign in by itself once
// per process. The sign-in (LoginProc) runs on a worker of the application
// object's runner and hands the user over to the main panel. Logout brings
// the window back busy ("正在登出...") and then idle; closing it quits the
// application (CloseProc sends IM_CLOSE_LOGIN_WND to its own window, which
// starts the quit).
//
// The password lives in the view; the controller reads it only for the
// sign-in itself and never logs it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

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
  // The kind of verification code the sign-in asks for.
  static constexpr int kVerifyCodeKind = 3;

  COvLoginWnd();

  bool Create() override;
  const wchar_t* GetWindowClassName() override { return L"LoginWnd"; }
  void Init() override;

  // The view's pass-throughs (any thread; nothing without a view).
  void SetMessage(const std::wstring& text);
  void SetLoginState(int state);
  void SetAccount(const std::wstring& account);
  void SetPassword(const std::wstring& password, bool saved);
  void SetSaveInfo(int on);
  void SetAutoLogin(int on);
  void ShowVerifyCode(bool show);
  void SetDefaultFocus();
  std::wstring GetAccount();
  std::wstring GetPassword();
  std::wstring GetVerifyCode();
  // What the last calls set.
  std::wstring GetMessage() const;
  int GetLoginState() const { return state_.load(); }
  bool InVerifyMode() const { return verify_mode_.load(); }

  // The sign-in worker; 0.
  int LoginProc();
  // The close worker: sends IM_CLOSE_LOGIN_WND once at a time.
  int CloseProc();
  // The view's window-message callback (UI thread).
  int64_t OnWindowMessage(uint32_t message, uint64_t wparam, int64_t lparam);

  // A mobile number that no known user has needs a verification code.
  bool NeedVerifyCode(const std::wstring& account);
  static bool IsMobileNumber(const std::wstring& text);

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override;

 private:
  view::CLoginWnd* LoginView();
  // Init's steps.
  bool BringUpFacade();
  std::wstring UserSettingPath(int uid) const;
  // LoginProc's failure ending: the text, focus, idle.
  void FailSignIn(const std::wstring& text);
  // What follows an accepted sign-in (steps 8 to 15).
  void AfterSignIn(const std::wstring& account);
  void SaveSignInChoices();
  void OpenAutorunOA();
  void FinishSignIn();
  void StopVerifyCountdown();
  // The panel's part of the hand-over.
  void ShowPanel();
  void OnLink(const std::wstring* link);
  void RequestVerifyCode();
  void StartWorker(int (*thunk)(void*, int));
  static int LoginThunk(void* self, int);
  static int CloseThunk(void* self, int);
  static int VerifyThunk(void* self, int);
  // The silent update check after a sign-in (COvUIMain::CheckUpdateProc).
  static int CheckUpdateThunk(void* self, int);

  mutable std::mutex mu_;
  std::wstring message_;          // guarded by mu_
  std::wstring account_;          // guarded by mu_: the first known user's
  std::wstring stored_password_;  // guarded by mu_: that user's saved digest
  std::vector<std::wstring> known_accounts_;  // guarded by mu_
  std::atomic<int> state_{kStateIdle};
  std::atomic<int> save_password_{0};
  std::atomic<int> auto_login_{0};
  std::atomic<int> auto_login_allowed_{1};
  std::atomic<bool> verify_mode_{false};
  std::atomic<bool> closing_{false};
};

}  // namespace orv::winclient::ui::ctrl

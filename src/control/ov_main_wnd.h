// COvMainWnd: the controller of the main panel. Start-up, quit and logout use
// its view's life (made hidden at start-up, shown once a user is signed in),
// the signed-in record, and its commands: quit ("btn_quit_app", asking
// first when ASK_QUIT is set), logout ("btn_logout") and the small windows
// it opens (about, settings).
//
// Its window is the one other threads and processes reach the UI thread
// through: its view serves the run-on-UI hand-over and turns
// IM_SHOW_MAIN_WND (a second start) into "btn_open_main_wnd".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "control/ov_view_controller.h"

namespace orv::winclient::ui::view {
class CMainWnd;
}

namespace orv::winclient::ui::ctrl {

// Who is signed in; all zero: nobody.
struct COvLoginInfo {
  int64_t uid = 0;
  int64_t company_id = 0;
  std::wstring account;
};

class COvAboutWnd;

class COvMainWnd : public COvViewController {
 public:
  COvMainWnd();
  ~COvMainWnd() override;

  const wchar_t* GetWindowClassName() override { return L"MainWnd"; }

  // Shown only while a user is signed in (the view's rule).
  void ShowView(bool show) override;
  void SetLoginInfo(const COvLoginInfo& info);
  bool IsSignedIn() const { return signed_in_.load(); }
  // The own status shown on the panel (1 online, 2 offline, 3 away).
  void SetUserStatus(int status) { status_.store(status); }
  int GetUserStatus() const { return status_.load(); }

  // The commands (UI thread).
  void OnQuitApp(bool signed_in);
  void OnLogout();
  // Shows the settings window the application object holds.
  void OnSetting();
  // Opens the About window; 1 when one is open already (or cannot be made).
  int OnAboutApp();
  // The About window open now, or 0.
  platform::WindowHandle AboutWindow();

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override;

 private:
  view::CMainWnd* MainView();
  std::atomic<bool> signed_in_{false};
  std::atomic<int> status_{2};
  bool asking_quit_ = false;  // UI thread: the quit confirmation is open
  // UI thread. The About controller deletes itself; its handle tells
  // whether it is still there (handles are never reused).
  COvAboutWnd* about_ = nullptr;
  platform::WindowHandle about_hwnd_ = 0;
};

}  // namespace orv::winclient::ui::ctrl

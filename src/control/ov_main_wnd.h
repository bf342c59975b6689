// COvMainWnd: the controller of the main panel. Start-up, quit and logout use
// its view's life (made hidden at start-up, shown once a user is signed in),
// the signed-in record, and its two commands: quit ("btn_quit_app", asking
// first when ASK_QUIT is set) and logout ("btn_logout").
//
// Its window is the one other threads and processes reach the UI thread
// through: the run-on-UI hand-over and IM_SHOW_MAIN_WND (a second start) are
// served on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "control/ov_view_controller.h"

namespace orv::winclient::ui::ctrl {

// Who is signed in; all zero: nobody.
struct COvLoginInfo {
  int64_t uid = 0;
  int64_t company_id = 0;
  std::wstring account;
};

class COvMainWnd : public COvViewController {
 public:
  COvMainWnd();

  bool Create() override;
  const wchar_t* GetWindowClassName() override { return L"MainWnd"; }

  void SetLoginInfo(const COvLoginInfo& info);
  bool IsSignedIn() const { return signed_in_.load(); }
  // The own status shown on the panel (1 online, 2 offline, 3 away).
  void SetUserStatus(int status) { status_.store(status); }
  int GetUserStatus() const { return status_.load(); }

  // The commands (UI thread).
  void OnQuitApp(bool signed_in);
  void OnLogout();

 protected:
  int OnViewEvent(COvUIEvent& event) override;

 private:
  std::atomic<bool> signed_in_{false};
  std::atomic<int> status_{2};
  bool asking_quit_ = false;  // UI thread: the quit confirmation is open
};

}  // namespace orv::winclient::ui::ctrl

// COvUIMain: quitting (with the forced exit), logging out and restarting.
#include <unistd.h>

#include <glog/logging.h>

#include <chrono>
#include <filesystem>

#include "common/interface_trace.h"
#include "control/client_command_line.h"
#include "control/ov_login_wnd.h"
#include "control/ov_main_wnd.h"
#include "control/ov_message_preview_wnd.h"
#include "control/ov_per_info_wnd_manager.h"
#include "control/ov_setting_wnd.h"
#include "control/ov_ui_main.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "facade/ui_runable_object.h"
#include "platform/shell/spawn.h"
#include "platform/ui/hotkey.h"
#include "platform/ui/message_box.h"
#include "view/main_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {

// Function-local, so that a hook installed by another library's static
// initialiser is never overwritten by this one's.
struct QuitStepHook {
  std::mutex mu;
  std::function<void(int)> hook;
};
QuitStepHook& TheQuitStepHook() {
  static QuitStepHook* h = new QuitStepHook;  // used by threads that may outlive static destruction
  return *h;
}

}  // namespace

void COvUIMain::SetQuitStepHook(std::function<void(int)> hook) {
  QuitStepHook& h = TheQuitStepHook();
  std::lock_guard<std::mutex> lock(h.mu);
  h.hook = std::move(hook);
}

void COvUIMain::QuitStep(int step) {
  std::function<void(int)> hook;
  {
    QuitStepHook& h = TheQuitStepHook();
    std::lock_guard<std::mutex> lock(h.mu);
    hook = h.hook;
  }
  if (hook) hook(step);
}

int COvUIMain::QuitThunk(void* self, int) { return static_cast<COvUIMain*>(self)->QuitAppProc(); }
int COvUIMain::LogoutThunk(void* self, int) { return static_cast<COvUIMain*>(self)->LogoutProc(); }

void COvUIMain::StartQuitApp() {
  CDelegate call{this, &COvUIMain::QuitThunk};
  if (runner_.Invoke(call, 0, true) != 0) LOG(ERROR) << "COvUIMain: the quit did not start";
}

void COvUIMain::Terminate(int code) { terminate_(code); }

void COvUIMain::DelayedTerminate() {
  std::unique_lock<std::mutex> lock(terminate_mu_);
  const bool cancelled = terminate_cv_.wait_for(lock, std::chrono::milliseconds(timings_.forced_exit_ms),
                                                [this] { return terminate_cancelled_; });
  if (cancelled) return;
  lock.unlock();
  LOG(ERROR) << "COvUIMain: the quit did not end the program in time, it is ended now";
  Terminate(1);
}

// Shut-down came through: the forced exit is called off and its thread joined.
void COvUIMain::StopDelayedTerminate() {
  platform::ThreadId thread;
  {
    std::lock_guard<std::mutex> lock(terminate_mu_);
    terminate_cancelled_ = true;
    thread = terminate_thread_;
    terminate_thread_ = 0;
  }
  terminate_cv_.notify_all();
  if (thread != 0 && !platform::WaitThread(thread, 5000)) LOG(ERROR) << "COvUIMain: the forced-exit thread did not end";
}

int COvUIMain::QuitAppProc() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvUIMain::QuitAppProc");
  bool expected = false;
  if (!quit_guard_.compare_exchange_strong(expected, true)) return -1;
  quitting_.store(true);

  QuitStep(2);
  {
    std::lock_guard<std::mutex> lock(terminate_mu_);
    terminate_thread_ = platform::StartThread([this] { DelayedTerminate(); });
  }
  QuitStep(3);
  StopScreenCapture();  // a capture waiting for the user ends now
  if (main_wnd_) {
    const platform::WindowHandle main = main_wnd_->GetHWND();
    CUIRunableObject handover;
    (void)handover.RunOnUIThread([main] { (void)pui::UnregisterHotKey(main, view::CMainWnd::kScreenShotHotKey); });
  }
  QuitStep(4);
  CloseInstanceLock();
  QuitStep(5);
  UnInitTray();
  QuitStep(6);
  COvAPI& api = COvAPI::GetInstance();
  (void)api.Logout();
  (void)api.CloseAllFileTransferTask();
  QuitStep(7);
  if (AutoCloseOA()) CloseAllOA();
  QuitStep(8);
  if (main_wnd_) main_wnd_->WaitInit(-1);
  if (login_wnd_) login_wnd_->WaitInit(-1);
  QuitStep(9);
  CloseAllSessionWindows();
  COvPerInfoWndManager::GetInstance().RemoveAll();
  // While the UI loop still serves their hand-overs: no notification reaches
  // the windows closed next, and none is left waiting when the loop ends.
  ClearFacadeHandlers();
  QuitStep(10);
  if (main_wnd_) main_wnd_->CloseView();
  if (login_wnd_) login_wnd_->CloseView();
  if (setting_wnd_) setting_wnd_->CloseView();
  if (preview_wnd_) preview_wnd_->CloseView();
  QuitStep(11);
  (void)platform::PostQuitToThread(ui_thread_, 0);
  return 0;
}

void COvUIMain::StartLogout(bool track) {
  // One logout at a time: the facade raises one forced logout per entry,
  // and two shut-downs of the facade must never run at once.
  bool expected = false;
  if (!logging_out_.compare_exchange_strong(expected, true)) {
    LOG(INFO) << "COvUIMain: a logout runs already, this request is dropped";
    return;
  }
  CDelegate call{this, &COvUIMain::LogoutThunk};
  if (runner_.Invoke(call, 0, true, nullptr, track) != 0) {
    LOG(ERROR) << "COvUIMain: the logout did not start";
    logging_out_.store(false);
  }
}

int COvUIMain::LogoutProc() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvUIMain::LogoutProc");
  logging_out_.store(true);  // also when called directly
  COvAPI& api = COvAPI::GetInstance();
  TrayLoggedOut();
  (void)api.CloseAllFileTransferTask();
  CloseAllOA();
  if (main_wnd_) main_wnd_->ShowView(false);
  if (setting_wnd_) setting_wnd_->ShowView(false);
  CloseAllSessionWindows();
  COvPerInfoWndManager::GetInstance().RemoveAll();
  if (main_wnd_) main_wnd_->WaitInit(-1);
  if (login_wnd_) login_wnd_->WaitInit(-1);
  if (login_wnd_) {
    login_wnd_->ShowView(true);
    login_wnd_->SetMessage(L"正在登出...");
    login_wnd_->SetLoginState(COvLoginWnd::kStateBusy);
  }
  QuitStep(kLogoutShutdownStep);
  (void)api.Logout();
  api.Shutdown();
  if (login_wnd_) {
    login_wnd_->StartInit(false);
    // A facade that did not come up again keeps the initialisation's
    // "初始化错误！": a welcome would hide that signing in cannot work.
    if (api.HasAdaptor()) login_wnd_->SetMessage(L"欢迎使用!");
    login_wnd_->SetLoginState(COvLoginWnd::kStateIdle);
  }
  const int reason = api.GetLogoutReason();
  LOG(INFO) << "COvUIMain::OnLogout() LogoutReason=" << reason;
  if (reason != 0 && login_wnd_) {
    if (main_wnd_) main_wnd_->SetLoginInfo(COvLoginInfo());
    login_wnd_->SetPassword(L"", false);
    login_wnd_->SetDefaultFocus();
    const wchar_t* text = reason == 1   ? L"您的帐号在别处登录，您被迫下线！"
                          : reason == 2 ? L"很抱歉，由于您的密码被修改，请重新登录！"
                                        : L"您的帐号被迫下线，请重新登录！";
    const platform::WindowHandle owner = login_wnd_->GetHWND();
    CUIRunableObject handover;
    (void)handover.RunOnUIThread([owner, text] {
      (void)pui::MessageBox(owner, text, L"下线通知", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
    });
  }
  logging_out_.store(false);
  return 0;
}

void COvUIMain::RestartApp() {
  std::error_code ec;
  std::filesystem::path starter = std::filesystem::path(module_folder_) / ".." / "portable";
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(starter, ec);
  if (!ec) starter = canonical;
  // The starter's probe must find the instance lock free to ask for a single instance again.
  CloseInstanceLock();
  if (platform::SpawnDetached({starter.string()}) < 0) LOG(ERROR) << "COvUIMain: cannot start " << starter.string();
  Terminate(1);
  ::_exit(1);  // a test's terminate that returns still ends nothing more here
}

}  // namespace orv::winclient::ui::ctrl

#include "control/ov_main_wnd.h"

#include <glog/logging.h>

#include <memory>

#include "control/ov_about_wnd.h"
#include "control/ov_setting_wnd.h"
#include "control/ov_ui_main.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "view/main_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

COvMainWnd::COvMainWnd() : COvViewController("MainWnd.xml") {}

COvMainWnd::~COvMainWnd() {
  // A closing About controller belongs to its queued deletion.
  if (AboutWindow() != 0 && !about_->IsClosing()) delete about_;
  about_ = nullptr;
}

view::CXMLWnd* COvMainWnd::MakeView() { return new view::CMainWnd(); }

view::CMainWnd* COvMainWnd::MainView() { return static_cast<view::CMainWnd*>(View()); }

void COvMainWnd::SetLoginInfo(const COvLoginInfo& info) {
  signed_in_.store(info.uid != 0);
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetLoginInfo(info.uid != 0 ? 1 : 0, info.uid);
  });
}

void COvMainWnd::ShowView(bool show) {
  OnUiThread([&] {
    view::CMainWnd* v = MainView();
    if (!v) return;
    if (show) v->ShowMainWindow();  // the view shows itself only while signed in
    else v->ShowWindow(false, false);
  });
}

int COvMainWnd::OnViewEvent(COvUIEvent& event) {
  if (event.name == L"btn_quit_app") {
    OnQuitApp(IsSignedIn());
  } else if (event.name == L"btn_logout") {
    OnLogout();
  } else if (event.name == L"btn_open_main_wnd") {
    COvUIMain::GetInstance().OnShowMainWindow();  // a second start asked for us
  } else if (event.name == L"btn_about_app") {
    (void)OnAboutApp();
  } else if (event.name == L"btn_setting") {
    OnSetting();
  }
  return 0;
}

void COvMainWnd::OnQuitApp(bool /*signed_in*/) {
  COvUIMain& app = COvUIMain::GetInstance();
  if (app.AskQuit()) {
    if (asking_quit_) return;
    asking_quit_ = true;
    const pui::BoxAnswer answer = pui::MessageBox(GetHWND(), L"您是否要退出本程序？", L"提示",
                                                  pui::BoxIcon::kInformation, pui::BoxButtons::kOkCancel);
    asking_quit_ = false;
    if (answer != pui::BoxAnswer::kOk) return;
  }
  app.StartQuitApp();
}

platform::WindowHandle COvMainWnd::AboutWindow() {
  if (about_hwnd_ == 0 || !pui::Window::FromHandle(about_hwnd_)) {
    about_ = nullptr;
    about_hwnd_ = 0;
  }
  return about_hwnd_;
}

void COvMainWnd::OnSetting() {
  // Filled from the settings at every opening.
  COvSettingWnd* settings = COvUIMain::GetInstance().SettingWnd();
  if (!settings) return;
  settings->StartInit(false);
  settings->CenterWindow();
  settings->ShowView(true);
}

int COvMainWnd::OnAboutApp() {
  if (AboutWindow() != 0) return 1;
  auto about = std::make_unique<COvAboutWnd>();
  if (!about->Create()) {
    LOG(ERROR) << "m_pOvAboutWnd = new COvAboutWnd Failed!";
    return 1;
  }
  about->StartInit(true);
  about->CenterWindow();
  about->ShowView(true);
  about_hwnd_ = about->GetHWND();
  about_ = about.release();
  return 0;
}

void COvMainWnd::OnLogout() { COvUIMain::GetInstance().StartLogout(false); }

}  // namespace orv::winclient::ui::ctrl

#include "control/ov_main_wnd.h"

#include <glog/logging.h>

#include "control/ov_ui_main.h"
#include "platform/ui/message_box.h"
#include "view/main_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

COvMainWnd::COvMainWnd() : COvViewController("MainWnd.xml") {}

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

void COvMainWnd::OnLogout() { COvUIMain::GetInstance().StartLogout(false); }

}  // namespace orv::winclient::ui::ctrl

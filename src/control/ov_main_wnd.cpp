#include "control/ov_main_wnd.h"

#include <glog/logging.h>

#include "control/ov_ui_main.h"
#include "facade/ov_messages.h"
#include "facade/ui_runable_object.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

COvMainWnd::COvMainWnd() : COvViewController("MainWnd.xml") {}

bool COvMainWnd::Create() {
  if (!COvViewController::Create()) return false;
  view::CXMLWnd* v = View();
  // Served ahead of the view: the hand-over from workers and a second start's wake.
  v->AddProcedureHook([](platform::WindowMessage& m, const pui::ProcedureNext& next) -> int64_t {
    if (CUIRunableObject::HandleWindowMessage(m.code, m.lparam)) return 0;
    if (m.code == IM_SHOW_MAIN_WND) {
      COvUIMain::GetInstance().OnShowMainWindow();
      return 0;
    }
    return next(m);
  });
  return true;
}

void COvMainWnd::SetLoginInfo(const COvLoginInfo& info) { signed_in_.store(info.uid != 0); }

int COvMainWnd::OnViewEvent(COvUIEvent& event) {
  if (event.name == L"btn_quit_app") {
    OnQuitApp(IsSignedIn());
  } else if (event.name == L"btn_logout") {
    OnLogout();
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

#include "control/ov_session_info_wnd.h"

#include <glog/logging.h>

#include "control/delete_later.h"
#include "facade/ov_api.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "view/session_info_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

COvSessionInfoWnd::COvSessionInfoWnd() : COvViewController("SessionInfoWnd.xml") {}

COvSessionInfoWnd::~COvSessionInfoWnd() { JoinInit(); }

view::CXMLWnd* COvSessionInfoWnd::MakeView() { return new view::CSessionInfoWnd(); }

bool COvSessionInfoWnd::Create(platform::WindowHandle parent) {
  if (HasView()) return true;
  if (!CreateOwned(parent)) return false;
  shadow_ = CShadowHolder();
  if (!shadow_.Create(GetHWND())) LOG(WARNING) << "COvSessionInfoWnd: no shadow around the window";
  return true;
}

void COvSessionInfoWnd::SetSessionName(const std::wstring& name) {
  OnUiThread([&] {
    if (auto* v = static_cast<view::CSessionInfoWnd*>(View())) v->SetSessionName(name);
  });
}

int COvSessionInfoWnd::OnViewEvent(COvUIEvent& event) {
  // Enter with the focus on the OK button confirms twice: the first one
  // closes the window, the second finds it closing.
  if (closing_) return 0;
  if (event.name == L"btn_close") {
    CloseAndDelete();
    return 0;
  }
  if (event.name == L"btn_ok") return OnOk(static_cast<const std::wstring*>(event.data));
  return 0;
}

int COvSessionInfoWnd::OnOk(const std::wstring* name) {
  if (!name) return -1;
  if (!COvAPI::GetInstance().ChangeSessionName(session_id_, *name)) {
    LOG(WARNING) << "COvSessionInfoWnd: the server refused the new name of session " << session_id_;
    (void)pui::MessageBox(GetHWND(), L"会话名称修改失败！", L"提示", pui::BoxIcon::kInformation,
                          pui::BoxButtons::kOk);
  }
  CloseAndDelete();
  return 0;
}

void COvSessionInfoWnd::CloseAndDelete() {
  closing_ = true;
  // The view that called us is still on the stack: it closes by the message
  // posted here, and this controller goes after the current message.
  CloseView();
  DeleteAfterCurrentMessage(this);
}

// ---- the opener's slot

void COvSessionInfoWndSlot::Reset() {
  if (COvSessionInfoWnd* wnd = Live()) delete wnd;
  alive_.reset();
}

COvSessionInfoWnd* COvSessionInfoWndSlot::Live() {
  if (alive_.expired() || wnd_->IsClosing()) return nullptr;
  return wnd_;
}

platform::WindowHandle COvSessionInfoWndSlot::Window() {
  COvSessionInfoWnd* wnd = Live();
  return wnd && wnd->HasView() ? wnd->GetHWND() : 0;
}

int COvSessionInfoWndSlot::Open(platform::WindowHandle parent, int64_t session_id, int session_type,
                                const std::wstring& name) {
  if (COvSessionInfoWnd* wnd = Live()) {
    if (wnd->HasView()) {
      wnd->ShowView(true);
      return 0;
    }
    delete wnd;  // its window went without it (its owner was destroyed)
  }
  auto made = std::make_unique<COvSessionInfoWnd>();
  if (!made->Create(parent)) {
    LOG(ERROR) << "COvSessionInfoWnd: the rename window could not be made";
    alive_.reset();
    return -2;
  }
  made->CenterWindow();
  made->SetSessionId(session_id);
  made->SetSessionType(session_type);
  made->SetSessionName(name);
  made->ShowView(true);
  alive_ = made->Alive();
  wnd_ = made.release();
  return 0;
}

}  // namespace orv::winclient::ui::ctrl

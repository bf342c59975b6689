#include "control/ov_login_wnd.h"

#include <glog/logging.h>

#include "control/ov_ui_main.h"
#include "facade/ov_messages.h"
#include "view/login_wnd.h"

namespace orv::winclient::ui::ctrl {

COvLoginWnd::COvLoginWnd() : COvViewController("LoginWnd.xml") {}

bool COvLoginWnd::Create() {
  if (!COvViewController::Create()) return false;
  // The view passes the client's messages (IM_CLOSE_LOGIN_WND) on to us.
  View()->SetMessageCallback([this](uint32_t m, uint64_t w, int64_t l) { return OnWindowMessage(m, w, l); });
  return true;
}

view::CXMLWnd* COvLoginWnd::MakeView() { return new view::CLoginWnd(); }

view::CLoginWnd* COvLoginWnd::LoginView() { return static_cast<view::CLoginWnd*>(View()); }

void COvLoginWnd::SetMessage(const std::wstring& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    message_ = text;
  }
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetMessage(text.c_str());
  });
}

std::wstring COvLoginWnd::GetMessage() const {
  std::lock_guard<std::mutex> lock(mu_);
  return message_;
}

void COvLoginWnd::SetLoginState(int state) {
  state_.store(state);
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetLoginState(state);
  });
}

void COvLoginWnd::SetPassword(const std::wstring& password, bool saved) {
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetPassword(password, saved);
  });
}

void COvLoginWnd::SetDefaultFocus() {
  OnUiThread([&] {
    if (view::CLoginWnd* v = LoginView()) v->SetDefaultFocus();
  });
}

int COvLoginWnd::CloseProc() {
  bool expected = false;
  if (!closing_.compare_exchange_strong(expected, true)) return 0;
  (void)SendMessage(IM_CLOSE_LOGIN_WND, 0, 0);
  closing_.store(false);
  return 0;
}

int COvLoginWnd::CloseThunk(void* self, int) { return static_cast<COvLoginWnd*>(self)->CloseProc(); }

int64_t COvLoginWnd::OnWindowMessage(uint32_t message, uint64_t, int64_t) {
  if (message == IM_CLOSE_LOGIN_WND) COvUIMain::GetInstance().StartQuitApp();
  return 0;
}

int COvLoginWnd::OnViewEvent(COvUIEvent& event) {
  if (event.name == L"btn_close") {
    CDelegate call{this, &COvLoginWnd::CloseThunk};
    (void)COvUIMain::GetInstance().Runner().Invoke(call, 0, true);
    return 1;  // the quit closes the window
  }
  return 0;
}

}  // namespace orv::winclient::ui::ctrl

// The chat windows' invite: the member picker opened for the session, owned
// by the chat window. From a one-to-one chat it creates a new multi-person
// session with the partner and stays open; from a multi-person chat it
// changes the members and closes itself when done.
#include <glog/logging.h>

#include <memory>

#include "control/ov_sel_person_wnd.h"
#include "control/ov_session_wnd.h"
#include "facade/session_keys.h"
#include "facade/session_records.h"

namespace orv::winclient::ui::ctrl {

platform::WindowHandle COvSessionWnd::InviteWindow() {
  if (!COvSelPersonWnd::FromHandle(invite_hwnd_)) invite_hwnd_ = 0;
  return invite_hwnd_;
}

void COvSessionWnd::ShowInviteWnd() {
  if (COvSelPersonWnd* open = COvSelPersonWnd::FromHandle(InviteWindow())) {
    open->ShowView(true);
    return;
  }
  auto picker = std::make_unique<COvSelPersonWnd>();
  if (!picker->Create(GetHWND())) {
    LOG(ERROR) << "COvSessionWnd: the member picker could not be made";
    return;
  }
  const int type = GetSessionType();
  const bool one_to_one = type == SESSION_TYPE_TWO_PERSON;
  // Init reads the context id and the type: both are set before it starts.
  picker->SetContextId(GetSessionID());
  picker->SetSessionType(type);
  picker->StartInit(true);
  picker->SetCreateMode(one_to_one);
  picker->SetCloseWhenDone(!one_to_one);
  picker->SetTitle(L"邀请加入会话");
  picker->SetConfirmText(L"确定");
  picker->CenterWindow();
  picker->ShowView(true);
  invite_hwnd_ = picker->GetHWND();
  (void)picker.release();  // it frees itself once closed
}

void COvSessionWnd::CloseInviteWnd() {
  OnUiThread([this] {
    // Its window goes with this one's: the picker is let go first.
    if (COvSelPersonWnd* open = COvSelPersonWnd::FromHandle(InviteWindow())) open->Abandon();
    invite_hwnd_ = 0;
  });
}

}  // namespace orv::winclient::ui::ctrl

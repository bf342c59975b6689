// The main panel's member picker: "btn_create_group" opens it for a new
// multi-person session; logout lets it go.
#include <glog/logging.h>

#include <memory>

#include "common/interface_trace.h"
#include "control/ov_main_wnd.h"
#include "control/ov_sel_person_wnd.h"
#include "facade/session_keys.h"
#include "facade/session_records.h"

namespace orv::winclient::ui::ctrl {

platform::WindowHandle COvMainWnd::PickerWindow() {
  if (!COvSelPersonWnd::FromHandle(picker_hwnd_)) picker_hwnd_ = 0;
  return picker_hwnd_;
}

void COvMainWnd::OnCreateGroup() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvMainWnd::OnCreateGroup");
  if (COvSelPersonWnd* open = COvSelPersonWnd::FromHandle(PickerWindow())) {
    open->ShowView(true);
    return;
  }
  auto picker = std::make_unique<COvSelPersonWnd>();
  if (!picker->Create(0)) {
    LOG(ERROR) << "pSelPersonWnd = new COvSelPersonWnd Failed!";
    return;
  }
  picker->SetContextId(SignedInUid());
  picker->SetSessionType(SESSION_TYPE_TWO_PERSON);
  picker->SetCreateMode(true);
  picker->SetCloseWhenDone(true);
  picker->SetTitle(L"创建多人会话");
  picker->SetConfirmText(L"创建");
  picker->StartInit(true);
  picker->CenterWindow();
  picker->ShowView(true);
  picker_hwnd_ = picker->GetHWND();
  (void)picker.release();  // it frees itself once closed
}

void COvMainWnd::ForgetPicker() {
  OnUiThread([this] {
    // A creation it started may still run: the picker goes at that one's end.
    if (COvSelPersonWnd* open = COvSelPersonWnd::FromHandle(PickerWindow())) open->Abandon();
    picker_hwnd_ = 0;
  });
}

}  // namespace orv::winclient::ui::ctrl

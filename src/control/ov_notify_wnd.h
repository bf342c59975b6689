// COvNotifyWnd: the controller of a notice session's window (any session
// type but 1 and 2). The view is read-only; the header shows the session's
// name, its creator and date and the notice icon. The signed-in user is
// never a member here, so sending, inviting, files and settings are
// refused. The window size is neither read nor stored.
#pragma once

#include <cstdint>

#include "control/ov_session_wnd.h"
#include "facade/shadow_holder.h"

namespace orv::winclient::ui::ctrl {

class COvNotifyWnd : public COvSessionWnd {
 public:
  explicit COvNotifyWnd(int session_type);
  ~COvNotifyWnd() override;

  const wchar_t* GetWindowClassName() override { return L"OvNotifyWnd"; }
  bool CreateView(platform::WindowHandle parent) override;
  void LoadWindowSize() override {}
  void SaveWindowSize() override {}
  // Init thread: the local record, then the server's.
  void Init() override;
  // Mode 2 the local store, 3 the server.
  void LoadSessionInfo(int mode) override;
  // Whether the signed-in user heads the member list (kept for the view).
  void SetSelfMemberInfo(int64_t own_uid, bool first_member);
  bool IsSelfFirstMember() const { return self_first_member_.load(); }

 protected:
  view::CXMLWnd* MakeView() override;

 private:
  CShadowHolder shadow_;
  std::atomic<bool> self_first_member_{false};
};

}  // namespace orv::winclient::ui::ctrl

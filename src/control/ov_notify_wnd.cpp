/*
 * Fills a notice session's window in two passes, mode 2 and then mode 3, the second overwriting
 * what the first showed. A lookup that fails leaves the earlier text standing.
 */
#include "control/ov_notify_wnd.h"

#include "common/interface_trace.h"
#include "facade/ov_api.h"
#include "view/notify_wnd.h"

namespace orv::winclient::ui::ctrl {

COvNotifyWnd::COvNotifyWnd(int session_type) : COvSessionWnd(session_type) {
  COvSessionWnd::RegisterEventHandlers();
  SetIsMember(false);
}

COvNotifyWnd::~COvNotifyWnd() {
  // Both waits come first, while this class's overrides and self_first_member_ still exist for a
  // load in progress.
  JoinInit();
  StopRunner();
}

view::CXMLWnd* COvNotifyWnd::MakeView() { return new view::CNotifyWnd(); }

bool COvNotifyWnd::CreateView(platform::WindowHandle parent) {
  if (!COvSessionWnd::CreateView(parent)) return false;
  OnUiThread([&] {
    // A shadow made earlier is kept; the base call above comes first because the shadow needs the
    // window's handle.
    if (!shadow_.shadow()) (void)shadow_.Create(GetHWND());
  });
  return true;
}

void COvNotifyWnd::Init() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvNotifyWnd::Init");
  LoadSessionInfo(2);
  LoadSessionInfo(3);
}

void COvNotifyWnd::LoadSessionInfo(int mode) {
  COvAPI& api = COvAPI::GetInstance();
  SessionInfoItem info;
  if (!api.GetSessionInfo(GetSessionID(), GetSessionType(), info, mode)) return;
  if (mode != 3 && info.name.empty()) info.name = L"多人会话";
  // A mode 3 answer without members is dropped before anything is written, so the mode 2 result
  // stays.
  if (mode == 3 && info.members.empty()) return;
  const std::wstring describe = info.creator_name + L"创建于 " + info.create_date;
  if (mode != 3) SetTitle(info.name);
  SetDescribe(describe);
  SetHeadImages({L"notify_icon.png"});
  SetWindowIcon(L"");
  UserInfoItem self;
  const int64_t own = api.GetOwnUid();
  if (api.GetUserInfo(own, api.GetCurrentCompanyId(), self, 2)) {
    SetSelfAvatar(self.head_icon.small);
    SetSelfName(self.name);
  }
  SetIsMember(false);
  // The emptiness test guards front(): members {7, 9} with own 7 give true, an empty list false.
  SetSelfMemberInfo(own, !info.members.empty() && info.members.front() == own);
}

void COvNotifyWnd::SetSelfMemberInfo(int64_t, bool first_member) { self_first_member_.store(first_member); }

}  // namespace orv::winclient::ui::ctrl

#include "control/ov_message_preview_wnd.h"

#include <glog/logging.h>

#include "common/interface_trace.h"
#include "control/ov_ui_main.h"
#include "control/popup_placement.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/session_keys.h"
#include "platform/ui/window.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

view::CMessagePreviewWnd* COvMessagePreviewWnd::Popup() {
  return dynamic_cast<view::CMessagePreviewWnd*>(View());
}

void COvMessagePreviewWnd::ShowView(bool show) {
  OnUiThread([&] {
    if (view::CXMLWnd* v = View()) v->ShowWindow(show, true);
  });
}

void COvMessagePreviewWnd::SetTitle(const std::wstring& title) {
  OnUiThread([&] {
    if (view::CMessagePreviewWnd* v = Popup()) v->SetTitle(title);
  });
}

void COvMessagePreviewWnd::StartAutoHide() {
  OnUiThread([&] {
    if (view::CMessagePreviewWnd* v = Popup()) v->StartAutoHide();
  });
}

void COvMessagePreviewWnd::MoveNearTray() {
  OnUiThread([&] {
    if (view::CMessagePreviewWnd* v = Popup()) v->MoveNearTray(CurrentTaskBarRect());
  });
}

bool COvMessagePreviewWnd::IsCursorInside() {
  bool inside = false;
  OnUiThread([&] {
    if (view::CXMLWnd* v = View()) {
      const pui::Rect r = v->GetWindowRect();
      const pui::Point p = pui::GetCursorPos();
      inside = r.Contains(p.x, p.y);
    }
  });
  return inside;
}

std::vector<CRecentSessionItem> COvMessagePreviewWnd::PreviewRows(const std::vector<CRecentSessionItem>& items) {
  std::vector<CRecentSessionItem> rows = items;
  for (CRecentSessionItem& row : rows) {
    if (row.unread == 0) row.state = RECENT_SESSION_REMOVE;
    row.stay_on_top = 0;
  }
  return rows;
}

void COvMessagePreviewWnd::OnRecentSessionsChanged(const std::vector<CRecentSessionItem>& items, int flag) {
  const std::vector<CRecentSessionItem> rows = PreviewRows(items);
  OnUiThread([&] {
    if (view::CMessagePreviewWnd* v = Popup()) v->UpdateList(rows, flag != 0);
  });
}

void COvMessagePreviewWnd::Init() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvMessagePreviewWnd::Init");
  COvAPI& api = COvAPI::GetInstance();
  UserInfoItem user;
  if (api.GetUserInfo(api.GetOwnUid(), api.GetCurrentCompanyId(), user, 2)) SetTitle(user.name);
}

std::vector<std::wstring> COvMessagePreviewWnd::TakeUnreadKeys() {
  std::vector<UnreadSessionItem> unread;
  std::vector<std::wstring> keys;
  if (!CRecentSessionList::GetInstance().TakeUnreadSessions(unread)) return keys;
  keys.reserve(unread.size());
  for (const UnreadSessionItem& item : unread) keys.push_back(item.key);
  return keys;
}

int COvMessagePreviewWnd::OnViewEvent(COvUIEvent& event) {
  const std::wstring& name = event.name;
  if (name == L"btn_close") {
    ShowView(false);
  } else if (name == L"clk_session_item") {
    if (const auto* identity = static_cast<const SessionIdentity*>(event.data))
      (void)COvUIMain::GetInstance().ActiveSessionItem(identity->GetText());
  } else if (name == L"btn_lookup_all") {
    for (const std::wstring& key : TakeUnreadKeys()) (void)COvUIMain::GetInstance().ActiveSessionItem(key);
  } else if (name == L"btn_ignore_all") {
    const std::vector<std::wstring> keys = TakeUnreadKeys();
    if (!keys.empty() && !COvAPI::GetInstance().IgnoreUnreadedSessions(keys))
      LOG(WARNING) << "COvMessagePreviewWnd: the unread sessions could not be marked read";
  }
  return 0;
}

}  // namespace orv::winclient::ui::ctrl

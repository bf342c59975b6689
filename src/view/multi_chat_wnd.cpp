#include "view/multi_chat_wnd.h"

#include <cerrno>
#include <cwchar>

#include "facade/session_keys.h"
#include "platform/ui/window.h"
#include "view/custom_controls.h"
#include "view/im_group_list_ui.h"
#include "view/im_tab_layout_ui.h"
#include "view/menu.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

CMultiChatWnd::CMultiChatWnd() : CSessionWnd(kChatWindowMulti) {
  RouteNotify("itemactivate", [this](pui::Notify& n) { OnItemActivate(n); });
  RouteNotify("itemrclick", [this](pui::Notify& n) { OnItemRightClick(n); });
}

pui::Control* CMultiChatWnd::CreateControl(const std::string& class_name) {
  if (ClassIs(class_name, "IMGroupList")) return CreateCustomControl(class_name, {"IMGroupList"});
  return CSessionWnd::CreateControl(class_name);
}

void CMultiChatWnd::InitWindow() {
  CSessionWnd::InitWindow();
  if (btn_exit_session_) btn_exit_session_->SetVisible(true);
  if (btn_setting_) btn_setting_->SetVisible(true);
  if (!tab_layout_) return;
  auto* list = new CIMGroupListUI;
  list->SetName(kMemberList);
  list->SetBkColor(kMemberListColor);
  if (tab_layout_->AddTab(kMemberTab, L"成员", list, false)) member_list_ = list;
}

void CMultiChatWnd::SetMemberList(const std::vector<UserInfoItem>& members) {
  if (!member_list_) return;
  member_list_->RemoveAllItems();
  for (const UserInfoItem& m : members)
    member_list_->AddItem(std::to_wstring(m.uid), m.head_icon.small, m.name);
}

bool CMultiChatWnd::MemberId(const CIMGroupListElementUI* row, int64_t* uid) {
  if (!row || row->GetKey().empty()) return false;
  const std::wstring& key = row->GetKey();
  wchar_t* end = nullptr;
  errno = 0;
  const long long v = std::wcstoll(key.c_str(), &end, 10);
  if (errno != 0 || end != key.c_str() + key.size()) return false;
  *uid = v;
  return true;
}

void CMultiChatWnd::OnItemActivate(pui::Notify& msg) {
  auto* row = dynamic_cast<CIMGroupListElementUI*>(msg.sender);
  if (!row || row->GetName() != "im_group_list_element" || !row->GetOwner() ||
      row->GetOwner()->GetName() != kMemberList)
    return;
  int64_t uid = 0;
  if (!MemberId(row, &uid)) return;
  SessionIdentity member(uid, SESSION_TYPE_TWO_PERSON);
  FireEvent(L"dbclk_group_list_item", &member);
}

void CMultiChatWnd::OnItemRightClick(pui::Notify& msg) {
  auto* row = dynamic_cast<CIMGroupListElementUI*>(msg.sender);
  if (!row || !ClassIs(row->GetClass(), "IMGroupListElementUI")) return;
  int64_t uid = 0;
  if (!MemberId(row, &uid)) return;
  const bool own = uid == self_uid_;
  const pui::Point at = pui::GetCursorPos();
  auto* menu = new DuiLib::CMenu;
  menu->Init(row, at.x, at.y);
  if (!own) menu->AddItem("menu_send_msg", L"发送消息");
  menu->AddItem("menu_look_info", L"查看资料");
  if (own) menu->AddItem("menu_exit_session", L"退出本会话");
  else if (may_remove_) menu->AddItem("menu_remove_user", L"移出本会话");
  menu->Show();
}

void CMultiChatWnd::OnMenuClick(pui::Notify& msg) {
  if (!msg.sender) return;
  const std::string& name = msg.sender->GetName();
  if (name == "menu_exit_session") {
    FireEvent(L"btn_exit_session");
    return;
  }
  if (name != "menu_send_msg" && name != "menu_look_info" && name != "menu_remove_user") return;
  // The menu's owner: the row it was opened on (null once the row is gone).
  const auto* row = dynamic_cast<const CIMGroupListElementUI*>(reinterpret_cast<pui::Control*>(msg.sender->GetTag()));
  int64_t uid = 0;
  if (!MemberId(row, &uid)) return;
  if (name == "menu_send_msg") {
    SessionIdentity member(uid, SESSION_TYPE_TWO_PERSON);
    FireEvent(L"dbclk_group_list_item", &member);
  } else {
    FireEvent(name == "menu_look_info" ? L"btn_look_info" : L"btn_remove_user", &uid);
  }
}

}  // namespace orv::winclient::ui::view

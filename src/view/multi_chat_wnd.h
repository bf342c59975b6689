// CMultiChatWnd: the multi-person chat window. Its side pane lists the
// members (tab "成员", list "im_group_list"); a member row's right press
// opens a menu by whether the row is the user's own, and activating a row
// opens a chat with that member:
//
//   "dbclk_group_list_item"  a SessionIdentity* (the member's id, type 1)
//   "btn_look_info", "btn_remove_user"   an int64_t* with the member's id
//   "btn_exit_session"       no data (the own row's menu, or the button)
//
// The send-file button fires "btn_send_file" with 1 (no menu). UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "facade/contact_records.h"
#include "view/session_wnd.h"

namespace orv::winclient::ui::view {

class CIMGroupListElementUI;
class CIMGroupListUI;

class CMultiChatWnd : public CSessionWnd {
 public:
  static constexpr const char* kMemberTab = "tab_group_member";
  static constexpr const char* kMemberList = "im_group_list";
  static constexpr uint32_t kMemberListColor = 0xFFF2F2F2;

  CMultiChatWnd();

  // Every row anew, one per member in order: key the user id, the member's
  // small head image and name.
  void SetMemberList(const std::vector<UserInfoItem>& members);
  // Set by the controller: whose row is the user's own, and whether the
  // user may remove others.
  void SetSelfUserId(int64_t uid) { self_uid_ = uid; }
  void SetMayRemoveMembers(bool may) { may_remove_ = may; }
  CIMGroupListUI* GetMemberList() const { return member_list_; }

 protected:
  void InitWindow() override;
  // The session window's controls and "IMGroupList".
  platform::ui::Control* CreateControl(const std::string& class_name) override;
  void OnMenuClick(platform::ui::Notify& msg) override;

 private:
  void OnItemActivate(platform::ui::Notify& msg);
  void OnItemRightClick(platform::ui::Notify& msg);
  static bool MemberId(const CIMGroupListElementUI* row, int64_t* uid);

  CIMGroupListUI* member_list_ = nullptr;
  int64_t self_uid_ = 0;
  bool may_remove_ = false;
};

}  // namespace orv::winclient::ui::view

// CMainWnd: the main panel (layout "MainWnd.xml"). It shows the signed-in
// user's head, the tabs of recent sessions, affairs, the organisation and
// applications, and the search box with its result list; it answers the
// tray icon's mouse messages and menus and the screen-shot hot key, and it
// docks at screen edges (CAutoHideWndEffect).
//
// It is also the window that other threads' hand-overs reach: its procedure
// runs the CUIRunableObject of the "UIRunableObjectMessage" first of all, so
// once start-up records it (RecordMainWindow) hand-overs run here, also
// inside the loop of a box it owns.
//
// Event data (see the event table of the controller):
// - identities are `const SessionIdentity*`, valid during the call;
// - "dbclk_org_item", "search_item", "modify_signature" carry a new
//   `std::wstring*` that the receiver deletes;
// - signed-in flags and "show_msg_preview_wnd" carry a small integer in the pointer;
// - "btn_oa_system" a `const int32_t*` (the entry's id), "taskbar_created" a
//   `const CMainWnd::LoginRecord*`, "show_mini_perinfo_wnd" a
//   `const CMainWnd::HoverRecord*` or null, all valid during the call.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "facade/org_records.h"
#include "facade/session_records.h"
#include "platform/ui/controls.h"
#include "view/auto_hide_wnd_effect.h"
#include "view/xml_wnd.h"

namespace platform::ui {
class TabLayout;
class VerticalLayout;
class Option;
}  // namespace platform::ui

namespace orv::winclient::ui::view {

class CIMListUI;
class CIMTreeUI;

class CMainWnd : public CXMLWnd {
 public:
  // The client's messages the panel answers itself.
  static constexpr uint32_t kTrayMessage = 0x1405;
  static constexpr uint32_t kOpenMainMessage = 0x1407;
  // Control timers of the tray hover, on "lb_user_nickname".
  static constexpr uint32_t kTrayShowTimer = 292;
  static constexpr uint32_t kTrayShowMs = 300;
  static constexpr uint32_t kTrayLeaveTimer = 293;
  static constexpr uint32_t kTrayLeaveMs = 350;
  // The hot-key id of Ctrl+Alt+W.
  static constexpr int kScreenShotHotKey = 1;

  struct LoginRecord {
    int64_t signed_in = 0;  // 1 while a user is signed in
    int64_t user_id = 0;
  };
  struct HoverRecord {
    int64_t id = 0;
    int type = 0;
    int x = 0, y = 0;  // the head image's top-left corner on the screen
    bool entered = false;  // true for "mouseenter", false for "mousehover"
  };
  using OAEntry = std::pair<int32_t, std::wstring>;  // (id, display name)

  CMainWnd();
  ~CMainWnd() override;

  std::string GetWindowClassName() const override { return kViewWindowName; }

  // Empty: the placeholder "编辑个性签名" with the tooltip "点击编辑个性签名";
  // else the text with the tooltip "个性签名：" + text. The text is kept as
  // the edit's user data.
  void SetSignature(const std::wstring& signature);
  // Fills "imlist_search"; no items: one grey label "无本地搜索结果...";
  // else row 0 selected.
  void SetSearchResult(const std::vector<CRecentSessionItem>& items, bool clear);
  // Only while signed in: to the front, shown (a docked panel slides in), "btn_show".
  void ShowMainWindow();
  // Hides the panel and fires "btn_hide".
  void HideMainWindow();
  void SetLoginInfo(int64_t signed_in, int64_t user_id);
  void SetOAList(std::vector<OAEntry> entries);
  // The panel's own texts and images ("lb_title", "btn_headicon",
  // "lb_user_nickname" with its tooltip, "btn_user_status" image and tooltip).
  void SetTitleText(const std::wstring& text);
  void SetHeadImage(const std::wstring& image);
  void SetNickname(const std::wstring& name);
  void SetUserStatus(const std::wstring& image, const std::wstring& tooltip);
  // The mirrored lists: "imlist_session" and "imtree_organization".
  void UpdateSessions(const std::vector<CRecentSessionItem>& items, bool clear);
  void UpdateOrganization(const std::vector<OrgNodeItem>& nodes, bool clear);

  CAutoHideWndEffect& GetEffect() { return effect_; }
  const LoginRecord& GetLoginRecord() const { return login_; }
  bool IsSearchMode() const;

 protected:
  void InitWindow() override;
  pui::Control* CreateControl(const std::string& class_name) override;
  int64_t HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) override;
  void Notify(pui::Notify& msg) override;
  bool OnClick(pui::Notify& msg) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;
  void OnFinalMessage(platform::WindowHandle window) override;

 private:
  void SetSearchMode(bool on);
  void PutHintBack();
  void OnSearchTextChanged();
  void OnFocusMoved(pui::Control* focused);
  void LeaveSignature();
  void OnItemActivate(pui::Control* sender);
  void OnSessionMenu(pui::Control* row);
  void OnMenuClick(pui::Notify& msg);
  void OnTrayMenu(const std::string& item);
  void OnSessionMenuItem(const std::string& item);
  void OnOAMenuItem(const std::string& item);
  void OnOAButton();
  void OnTrayMouse(int64_t mouse_message);
  void OnTrayTimer(uint32_t id);
  void OnHeadImageHover(pui::Notify& msg);
  void ShowPage(int page, pui::Option* option);
  void FocusTab();
  void FireText(const wchar_t* event, const std::string& utf8);
  void* SignedInFlag() const { return reinterpret_cast<void*>(static_cast<intptr_t>(login_.signed_in)); }

  CAutoHideWndEffect effect_;
  pui::TabLayout* tab_ = nullptr;
  CIMListUI* sessions_ = nullptr;
  CIMListUI* affairs_ = nullptr;
  CIMListUI* search_list_ = nullptr;
  CIMTreeUI* organization_ = nullptr;
  pui::Option* opt_session_ = nullptr;
  pui::Option* opt_organization_ = nullptr;
  pui::Label* title_ = nullptr;
  pui::Button* head_icon_ = nullptr;
  pui::Button* user_status_ = nullptr;
  pui::Label* nickname_ = nullptr;
  pui::Edit* signature_ = nullptr;
  pui::Edit* search_ = nullptr;
  pui::Button* clear_search_ = nullptr;
  pui::Control* magnify_ = nullptr;
  pui::Button* oa_button_ = nullptr;
  pui::Control* main_layout_ = nullptr;
  pui::Control* search_layout_ = nullptr;

  std::string last_search_;  // UTF-8, as the edit holds it
  LoginRecord login_;
  std::vector<OAEntry> oa_entries_;
  bool tray_hover_ = false;
  pui::Point tray_point_{-1, -1};
  uint32_t taskbar_created_ = 0;
  uint32_t runable_message_ = 0;
};

}  // namespace orv::winclient::ui::view

// COvMainWnd: the controller of the main panel. Start-up makes it (and its
// hidden view) before anybody signs in; after each sign-in the login worker
// runs its Init (organisation, recent sessions, own head and title, the
// background refreshes) and PlaceWindow, then shows it. It turns the view's
// events into work (the event table in EventHandler, the rest through the
// handler table), mirrors the recent-session list and the organisation tree
// into the view, runs the local search, and offers the setters through which
// other threads change the panel.
//
// Its window is the one other threads and processes reach the UI thread
// through: its view serves the run-on-UI hand-over and turns
// IM_SHOW_MAIN_WND (a second start) into "btn_open_main_wnd".
//
// Threads: the setters and the two listeners may be called from any thread
// and block until the UI thread ran their body; Init runs on the login
// worker; OnModifySignature and RemoveSessionItem on workers of the
// application's runner; everything else on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/ov_view_controller.h"
#include "facade/contact_records.h"
#include "facade/org_records.h"
#include "facade/session_records.h"
#include "facade/transfer_records.h"
#include "view/main_wnd.h"

class CShadowHolder;
class SessionIdentity;

namespace orv::winclient::ui::view {
class CMainWnd;
}

namespace orv::winclient::ui::ctrl {

// Who is signed in; all zero: nobody.
struct COvLoginInfo {
  int64_t uid = 0;
  int64_t company_id = 0;
  std::wstring account;
};

class COvAboutWnd;
class COvUpdateWnd;

class COvMainWnd : public COvViewController {
 public:
  // The status thread's poll periods while the panel is hidden and shown (ms).
  static constexpr int64_t kHiddenPollPeriodMs = 3600000;
  static constexpr int64_t kShownPollPeriodMs = 180000;
  // The product name, the title of a user without a company.
  static constexpr const wchar_t* kProductName = L"Orvane";

  COvMainWnd();
  ~COvMainWnd() override;

  const wchar_t* GetWindowClassName() override { return L"MainWnd"; }

  // UI thread: the view (once) and its drop shadow.
  bool Create() override;
  // The login worker, after each sign-in (see the header comment).
  void Init() override;
  // Puts the panel where MAIN_WND_RECT says, when that lies inside the work
  // area, else near the right edge of the work area. Any thread.
  void PlaceWindow();
  // MAIN_WND_RECT := the panel's restore rectangle. Any thread.
  void SaveWindowRect();

  // The setters (any thread; nothing without a view).
  // Shown only while a user is signed in (the view's rule).
  void ShowView(bool show) override;
  void SetTitle(const std::wstring& title);
  void SetHeadImage(const std::wstring& image);
  void SetNickname(const std::wstring& name);
  void SetUserStatus(const std::wstring& image, const std::wstring& tooltip);
  // The own status kind last shown (1 online, 2 offline, 3 away).
  void SetUserStatus(int status) { status_.store(status); }
  int GetUserStatus() const { return status_.load(); }
  void SetSignature(const std::wstring& signature);
  void SetSearchResult(const std::vector<CRecentSessionItem>& items);
  void SetLoginInfo(const COvLoginInfo& info);
  bool IsSignedIn() const { return signed_in_.load(); }
  int64_t SignedInUid() const { return signed_in_uid_.load(); }

  // The application's handlers pass these on: the own head, name and
  // signature when the signed-in user is among the nodes or records.
  int OnOrganizationChange(const std::vector<OrgNodeItem>& nodes);
  int OnHeadIconsDownloaded(const std::vector<MessageContentInfo>& records);

  // The listeners (any thread but the UI thread; they wait for it).
  void OnRecentSessionsChanged(const std::vector<CRecentSessionItem>& items, int clear);
  void OnOrganizationNodesChanged(const std::vector<OrgNodeItem>& nodes, bool clear);
  // The organisation tree's listener form of the above.
  static void OrganizationListener(void* self, const std::vector<OrgNodeItem>& nodes, bool clear);

  // The commands (UI thread unless said otherwise).
  int EventHandler(COvUIEvent& event) override;
  void RegisterEventHandlers() override;
  void OnQuitApp(bool signed_in);
  void OnLogout();
  // Shows the settings window the application object holds.
  void OnSetting();
  // Opens the About window; 1 when one is open already (or cannot be made).
  int OnAboutApp();
  // "btn_headicon": the signed-in user's own person window.
  int OnClickHeadIcon();
  // The About window open now, or 0.
  platform::WindowHandle AboutWindow();
  int OnLClickTrayIcon(int64_t signed_in);
  int OnOpenMainWnd(int64_t signed_in);
  // Worker thread; takes the text. -1 without one.
  int OnModifySignature(std::unique_ptr<std::wstring> text);
  // Takes the text; -1 without one.
  int OnSearchContent(std::unique_ptr<std::wstring> text);
  int OnOpenOrgItem(std::unique_ptr<std::wstring> path);
  int OnDeleteSessionItem(const SessionIdentity* identity);
  // Worker thread: cancels the session's transfers and removes its history;
  // 0, or -1 (with the box) when the removal failed.
  int RemoveSessionItem(std::unique_ptr<SessionIdentity> identity);
  int OnStickTop(const SessionIdentity* identity);
  int OnUnstickTop(const SessionIdentity* identity);
  // Opens the update window (made once while it lives; its Init checks for
  // a newer version) and shows it unless silent.
  void CheckUpdate(int silent, int auto_download);
  // The update window open now, or 0.
  platform::WindowHandle UpdateWindow();
  // "btn_create_group": the member picker for a new multi-person session,
  // shown again while it is open (ov_main_wnd_picker.cpp).
  void OnCreateGroup();
  // The member picker open now, or 0.
  platform::WindowHandle PickerWindow();
  // Logout's first step: an open picker is hidden, closed and forgotten; it
  // is freed by itself once a creation it started has ended.
  void ForgetPicker();
  // "btn_oa_system": the company's OA system, opened without the password.
  void OnOASystem(int32_t company_id);
  // The companies the panel's OA button offers: (company id, name).
  void SetOAList(const std::vector<std::pair<int32_t, std::wstring>>& companies);
  // "show_msg_preview_wnd": the tray icon's hover (1) shows the preview of
  // unread sessions near the tray; leaving it (0) hides the preview, or lets
  // it hide itself once the pointer leaves it. Only while signed in.
  int OnShowMsgPreview(int64_t show);
  // "show_mini_perinfo_wnd": a person's head image hovered (the record), or
  // left (null). Places the hover card beside the panel (at most once per
  // 100 ms) and asks it for the person; the chosen place is written back.
  // 1 when a rectangle could not be read.
  static constexpr uint64_t kCardThrottleMs = 100;
  int OnShowMiniPerInfo(view::CMainWnd::HoverRecord* record);

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override { return EventHandler(event); }

 private:
  view::CMainWnd* MainView();
  void LoadOwnInfo();
  // The signed-in user's cached record with its head images repaired.
  bool OwnRecord(UserInfoItem& user);
  int ChangeStick(const SessionIdentity* identity, int stick);
  // A box owned by the panel, shown on the UI thread from any thread.
  void InfoBox(const wchar_t* text);
  bool StartWorker(int (*thunk)(void*, int), void* record);
  static int SignatureThunk(void* record, int);
  static int RemoveThunk(void* record, int);

  std::atomic<bool> signed_in_{false};
  std::atomic<int64_t> signed_in_uid_{0};
  std::atomic<int> status_{2};
  bool asking_quit_ = false;  // UI thread: the quit confirmation is open
  // UI thread. The About controller deletes itself; its handle tells
  // whether it is still there (handles are never reused).
  COvAboutWnd* about_ = nullptr;
  platform::WindowHandle about_hwnd_ = 0;
  std::unique_ptr<CShadowHolder> shadow_;  // UI thread
  // UI thread; the update controller deletes itself like the About one.
  COvUpdateWnd* update_ = nullptr;
  platform::WindowHandle update_hwnd_ = 0;
  uint64_t card_placed_at_ = 0;  // UI thread: the toolkit clock at the hover card's last placement
  // UI thread: the member picker's window; the picker frees itself.
  platform::WindowHandle picker_hwnd_ = 0;
};

}  // namespace orv::winclient::ui::ctrl

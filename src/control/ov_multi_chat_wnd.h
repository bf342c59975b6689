// COvMultiChatWnd: the controller of a multi-person session's window
// (session type 2). It fills the header (the session's name, who created it
// and when, a group picture of member heads) and the member list, decides
// whether the signed-in user is a member, and answers the member list: a
// chat with a member, a member's information, removing a member, renaming
// the session (the rename window) and leaving it.
//
// Threads as its base: Init and its loads run on the init thread, the
// registry's reload on the UI thread, the leave on a worker of the
// application object; the view is touched only on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "control/ov_session_info_wnd.h"
#include "control/ov_session_wnd.h"
#include "facade/contact_records.h"
#include "facade/shadow_holder.h"

namespace orv::winclient::ui::view {
class CMultiChatWnd;
}

namespace orv::winclient::ui::ctrl {

class COvMultiChatWnd : public COvSessionWnd {
 public:
  // The group picture shows this many heads; as many placeholders go first.
  static constexpr size_t kGroupHeads = 4;
  static constexpr const wchar_t* kUnnamedSession = L"多人会话";

  COvMultiChatWnd();
  ~COvMultiChatWnd() override;

  const wchar_t* GetWindowClassName() override { return L"OvMultiChatWnd"; }
  void RegisterEventHandlers() override;
  // "dbclk_group_list_item" and "btn_exit_session", then the base's.
  int EventHandler(COvUIEvent& event) override;
  bool CreateView(platform::WindowHandle parent) override;
  // Init thread: the local record, then the server's; the settings.
  void Init() override;
  // Mode 2 the local store, 3 the server (blocks for the facade).
  void LoadSessionInfo(int mode) override;
  // Any thread: whose row is the user's own, and whether the user heads
  // the member list (and may then remove others).
  void SetSelfMemberInfo(int64_t own_uid, bool first_member);

  // The member list's actions (the thread that fired them).
  int OnRemoveUser(COvUIEvent& event);
  int OnSetting(COvUIEvent& event);
  int OnLookInfo(COvUIEvent& event);
  // Worker: asks, stops the session's transfers, leaves on the server and
  // closes the window; a refusal keeps it. Blocks.
  void ExitSession();
  // Set while a leave started by "btn_exit_session" runs.
  bool IsLeaving() const { return exiting_.load(); }

  // UI thread: the rename window open now, or 0.
  platform::WindowHandle SessionInfoWindow() { return rename_.Window(); }

 protected:
  view::CXMLWnd* MakeView() override;

 private:
  view::CMultiChatWnd* MultiView();
  void SetMemberList(const std::vector<UserInfoItem>& members);
  // The member's one-to-one chat window, opened or shown.
  void OpenMemberChat(int64_t uid);
  // The member's information window (the person window's issue).
  void ShowMemberInfo(int64_t uid);
  // Asks on the UI thread with the window as owner; true for OK.
  bool Ask(const std::wstring& text);
  // ChangeSessionMember's removal of `uid`; false when the call or the
  // server refused it.
  bool RemoveMember(int64_t session_id, int64_t uid);
  // The session id the chat pane holds (0 without a view).
  int64_t PaneSessionId();
  static int ExitThunk(void* job, int);

  CShadowHolder shadow_;
  COvSessionInfoWndSlot rename_;  // UI thread
  std::atomic<bool> exiting_{false};
};

}  // namespace orv::winclient::ui::ctrl

// COvMessagePreviewWnd: the popup of unread sessions that the tray icon's
// hover shows. Start-up makes its hidden window with the company name as its
// title and registers it as a listener of the recent-session list, so the
// popup lists only the sessions with unread messages (and hides itself when
// none is left) whether shown or not. After each sign-in the login worker
// runs Init, which titles it with the signed-in user's name. The main panel
// places, shows and hides it from the tray hover; quit closes it.
//
// Threads: the listener on whatever thread changed the list (it waits for
// the UI thread); Init on the login's init thread; the UI-thread operations
// from any thread (they wait for the UI thread); the events on the UI thread.
#pragma once

#include <string>
#include <vector>

#include "control/ov_view_controller.h"
#include "facade/session_records.h"
#include "view/message_preview_wnd.h"

namespace orv::winclient::ui::ctrl {

class COvMessagePreviewWnd : public COvViewController {
 public:
  COvMessagePreviewWnd() : COvViewController("MessagePreviewWnd.xml") {}
  const wchar_t* GetWindowClassName() override { return L"OvMessagePreviewWnd"; }

  // Shown normally and brought to the front, or hidden.
  void ShowView(bool show) override;
  // The popup's own title line.
  void SetTitle(const std::wstring& title);
  // Starts the popup's hide check (timer 542, every 400 ms): the first tick
  // that finds the pointer outside the popup hides it.
  void StartAutoHide();
  // Beside the task bar, next to the pointer, topmost, not activated.
  void MoveNearTray();
  // True when the pointer is inside the popup's window rectangle.
  bool IsCursorInside();

  // The recent-session list's listener: rows without unread messages are
  // removed, none is stuck to the top.
  void OnRecentSessionsChanged(const std::vector<CRecentSessionItem>& items, int flag);
  // The copy the listener hands to the view.
  static std::vector<CRecentSessionItem> PreviewRows(const std::vector<CRecentSessionItem>& items);

  // The signed-in user's name as the title (kept when the look-up fails).
  void Init() override;

 protected:
  view::CXMLWnd* MakeView() override { return new view::CMessagePreviewWnd(); }
  int OnViewEvent(COvUIEvent& event) override;

 private:
  view::CMessagePreviewWnd* Popup();
  // Takes the unread sessions (their counts cleared) in the list's order.
  static std::vector<std::wstring> TakeUnreadKeys();
};

}  // namespace orv::winclient::ui::ctrl

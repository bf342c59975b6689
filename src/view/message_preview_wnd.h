// CMessagePreviewWnd: the popup of unread sessions above the tray icon
// (layout "MessagePreviewWnd.xml", title "消息"). Events:
//   "btn_close"        the close button; Escape (the default key handling
//                      follows); the list became empty; the auto-hide timer
//                      found the pointer outside the popup. No data.
//   "btn_lookup_all", "btn_ignore_all"   those buttons; no data
//   "clk_session_item" a row of "im_preview_list" clicked: the row's
//                      SessionIdentity (SessionIdentity*, valid during the call)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "facade/session_records.h"
#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

class CIMListUI;

class CMessagePreviewWnd : public CXMLWnd {
 public:
  static constexpr uint32_t kAutoHideTimer = 542;  // on "lb_title"
  static constexpr uint32_t kAutoHideMs = 400;
  static constexpr int kMaxRows = 8;
  static constexpr int kFrameHeight = 57;  // title and button bars around the rows
  static constexpr int kTrayGap = 2;       // between the popup and the task bar
  static constexpr int kTrayInset = 100;   // from the task bar's far end

  CMessagePreviewWnd();
  std::string GetWindowClassName() const override { return kViewWindowName; }

  // The list takes the items (CIMListUI::UpdateItems). No row left: fires
  // "btn_close" and nothing else. Otherwise the popup shows at most 8 rows:
  // when that number differs from the one applied last, its height becomes
  // rows x (the first row's fixed height) + 57, its bottom edge, left edge
  // and width kept, without activation. The number applied last is one
  // value for the process (there is one popup), 0 at start.
  void UpdateList(const std::vector<CRecentSessionItem>& items, bool clear);
  static int LastAppliedRows();

  void SetTitle(const std::wstring& title);
  // Starts the auto-hide timer (every 400 ms) that fires "btn_close" once
  // the pointer is outside the popup.
  void StartAutoHide();
  // Places the popup beside the task bar (screen rectangle) next to the
  // pointer, topmost, size and activation unchanged; nothing without a bar.
  void MoveNearTray(const std::optional<pui::Rect>& task_bar);

  CIMListUI* GetList();

 protected:
  void InitWindow() override;
  pui::Control* CreateControl(const std::string& class_name) override;
  void Notify(pui::Notify& msg) override;
  bool OnClick(pui::Notify& msg) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;
};

}  // namespace orv::winclient::ui::view

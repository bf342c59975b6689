// COvMainWnd: the two hover openers, the tray icon's message preview and
// the hover card of a person's head image.
#include <glog/logging.h>

#include "control/ov_main_wnd.h"
#include "control/ov_message_preview_wnd.h"
#include "control/ov_mini_per_info_wnd.h"
#include "control/ov_ui_main.h"
#include "control/popup_placement.h"
#include "facade/recent_session_list.h"
#include "platform/ui/timers.h"
#include "view/main_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

int COvMainWnd::OnShowMsgPreview(int64_t show) {
  COvMessagePreviewWnd* preview = COvUIMain::GetInstance().PreviewWnd();
  if (!IsSignedIn() || !preview) return 0;
  if (show == 1) {
    if (!CRecentSessionList::GetInstance().HasUnread()) return 0;
    preview->MoveNearTray();
    preview->ShowView(true);
  } else if (preview->IsCursorInside()) {
    preview->StartAutoHide();  // the popup hides once the pointer has left it
  } else {
    preview->ShowView(false);
  }
  return 0;
}

int COvMainWnd::OnShowMiniPerInfo(view::CMainWnd::HoverRecord* record) {
  COvMiniPerInfoWnd* card = COvUIMain::GetInstance().MiniCardWnd();
  if (!card) return 0;
  if (!record) {
    card->StartHideTimer();
    return 0;
  }
  if (record->type != 1) return 0;  // only persons have a card
  // A card is first shown on hover, not on entering the head image.
  if (!card->IsViewShown() && record->entered) return 0;
  const uint64_t now = pui::ClockNow();
  if (now - card_placed_at_ < kCardThrottleMs) return 0;
  card_placed_at_ = now;

  view::CMainWnd* panel = MainView();
  view::CXMLWnd* card_view = card->View();
  if (!panel || !card_view) return 1;
  const pui::Point at = PlaceCardBesidePanel(panel->GetWindowRect(), card_view->GetWindowRect(),
                                             CurrentTaskBarRect(), record->y);
  record->x = at.x;
  record->y = at.y;
  (void)card_view->SetWindowPos(pui::ZOrder::kTop, at.x, at.y, 0, 0, pui::PosFlag::kNoSize | pui::PosFlag::kNoActivate);
  card->StopHideTimer();
  card->ShowView(true);
  // The card's own load: only the latest request changes the card, so no
  // wait for an earlier one.
  (void)card->RequestPerson(record->id, record->type);
  return 0;
}

}  // namespace orv::winclient::ui::ctrl

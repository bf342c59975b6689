#include "view/message_preview_wnd.h"

#include <algorithm>

#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/messages.h"
#include "view/custom_controls.h"
#include "view/im_list_ui.h"
#include "view/view_fields.h"

namespace orv::winclient::ui::view {

namespace {

// Rows the popup was last sized for; UI thread only.
int g_last_applied_rows = 0;

}  // namespace

CMessagePreviewWnd::CMessagePreviewWnd() : CXMLWnd("MessagePreviewWnd.xml") {}

void CMessagePreviewWnd::InitWindow() { InitViewWindow(L"消息"); }

pui::Control* CMessagePreviewWnd::CreateControl(const std::string& class_name) {
  return CreateCustomControl(class_name, {"CIMList"});
}

CIMListUI* CMessagePreviewWnd::GetList() { return Find<CIMListUI>("im_preview_list"); }

int CMessagePreviewWnd::LastAppliedRows() { return g_last_applied_rows; }

void CMessagePreviewWnd::UpdateList(const std::vector<CRecentSessionItem>& items, bool clear) {
  CIMListUI* list = GetList();
  if (!list) return;
  list->UpdateItems(items, clear);
  const int count = static_cast<int>(list->ItemCount());
  if (count == 0) {
    FireEvent(L"btn_close");
    return;
  }
  const int rows = std::min(count, kMaxRows);
  if (rows == g_last_applied_rows) return;
  g_last_applied_rows = rows;
  const int height = rows * list->GetItemAt(0)->GetFixedHeight() + kFrameHeight;
  const pui::Rect r = GetWindowRect();
  SetWindowPos(pui::ZOrder::kTop, r.left, r.bottom - height, r.Width(), height,
               pui::PosFlag::kNoZOrder | pui::PosFlag::kNoActivate);
}

void CMessagePreviewWnd::SetTitle(const std::wstring& title) {
  if (pui::Control* label = Find("lb_title")) label->SetText(platform::WideToUtf8(title));
}

void CMessagePreviewWnd::StartAutoHide() {
  if (pui::Control* label = Find("lb_title")) GetPaintManager().SetTimer(label, kAutoHideTimer, kAutoHideMs);
}

void CMessagePreviewWnd::MoveNearTray(const std::optional<pui::Rect>& task_bar) {
  if (!task_bar) return;
  const pui::Rect& bar = *task_bar;
  const pui::Rect r = GetWindowRect();
  const int w = r.Width(), h = r.Height();
  const pui::Point cursor = pui::GetCursorPos();
  int x = 0, y = 0;
  if (bar.Width() > bar.Height()) {  // at the bottom or the top
    x = cursor.x == 0 ? bar.right - w - kTrayInset : cursor.x - w / 2;
    y = bar.top == 0 ? bar.bottom + kTrayGap : bar.top - h - kTrayGap;
  } else {  // at the left or the right
    y = bar.bottom - h - kTrayInset;
    x = bar.left == 0 ? bar.right + kTrayGap : bar.left - w - kTrayGap;
  }
  SetWindowPos(pui::ZOrder::kTopmost, x, y, 0, 0, pui::PosFlag::kNoSize | pui::PosFlag::kNoActivate);
}

void CMessagePreviewWnd::Notify(pui::Notify& msg) {
  if (HoverTimerEnds(*this, msg, kAutoHideTimer)) {
    FireEvent(L"btn_close");
    return;
  }
  if (msg.type == "itemclick") {
    auto* row = dynamic_cast<CIMListElementUI*>(msg.sender);
    CIMListUI* list = GetList();
    if (row && list && row->GetOwner() == list) {
      SessionIdentity session(row->GetKey());
      FireEvent(L"clk_session_item", &session);
      return;
    }
  }
  CXMLWnd::Notify(msg);
}

bool CMessagePreviewWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  if (name == "btn_close") FireEvent(L"btn_close");
  else if (name == "btn_lookup_all") FireEvent(L"btn_lookup_all");
  else if (name == "btn_ignore_all") FireEvent(L"btn_ignore_all");
  else return CXMLWnd::OnClick(msg);
  return true;
}

int64_t CMessagePreviewWnd::ResponseDefaultKeyEvent(uint64_t key) {
  if (key == pui::VK_ESCAPE) FireEvent(L"btn_close");
  return CXMLWnd::ResponseDefaultKeyEvent(key);
}

}  // namespace orv::winclient::ui::view

/*
 * Shows the emotion picker, passes a picked button on to the input box's window and destroys
 * itself when closed. ShowAt creates the window, OnCreate moves it into place, and ShowAt then
 * shows it and takes the input grab. Every way of closing goes through CloseOnce, and
 * OnFinalMessage releases the grab, returns the focus and frees the object. The input box may
 * disappear meanwhile, so it is looked up by ids at each use.
 */
#include "view/emotion_wnd.h"

#include <algorithm>

#include "platform/ui/input_grab.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/window.h"
#include "view/im_rich_edit.h"
#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {
namespace pui = platform::ui;

CEmotionWnd::CEmotionWnd(CIMRichEditUI* input, int x, int y) : x_(x), y_(y) {
  if (input && input->GetManager()) {
    input_manager_ = input->GetManager()->Id();
    input_id_ = input->Id();
  }
}

CIMRichEditUI* CEmotionWnd::Input() const {
  pui::PaintManager* pm = pui::PaintManager::FromId(input_manager_);
  pui::Control* c = pm ? pm->FindById(input_id_) : nullptr;
  // GetInterface confirms that the control found by id is an input box before the cast; the result
  // is null if the manager or the control is gone.
  return c ? static_cast<CIMRichEditUI*>(c->GetInterface("IMRichEdit")) : nullptr;
}

CEmotionWnd* CEmotionWnd::ShowAt(CIMRichEditUI* input, int x, int y) {
  if (!input || !input->GetManager()) return nullptr;
  auto* wnd = new CEmotionWnd(input, x, y);
  const uint32_t style = pui::WindowStyle::kPopup | pui::WindowStyle::kTool | pui::WindowStyle::kTopmost |
                         pui::WindowStyle::kNoActivate;
  // The rectangle is empty on purpose: OnCreate computes the real position once the size is known.
  if (!wnd->Create(0, "CEmotionWnd", style, pui::Rect{x, y, x, y})) {
    // A window that failed to be made was destroyed again; its final
    // message already freed the object.
    pui::Log(pui::LogLevel::kError, "CEmotionWnd: the picker window cannot be made");
    return nullptr;
  }
  wnd->ShowWindow(pui::ShowCommand::kShowNoActivate);
  // The picker looks like part of the active chat window.
  wnd->SendMessage(pui::WM_NCACTIVATE, 1, 0);
  // It never gets the focus, so it holds the pointer and the keyboard to
  // see a press elsewhere and Escape (X; the headless backend has no grab).
  pui::SetInputGrab(wnd->GetHWND(), true);
  return wnd;
}

pui::Rect CEmotionWnd::PlaceAt(int x, int y, pui::Size size, const pui::Rect& work) {
  int left = x, top = y - size.cy;
  // The right and bottom limits come first, so that the left and top limits win when the picker is
  // larger than the work area. For point (100, 50), size 200 x 120 and a work area from (0, 0) to
  // (1920, 1080), top is -70 and becomes 0: the result is (100, 0, 300, 120).
  if (left + size.cx > work.right) left = work.right - size.cx;
  if (top + size.cy > work.bottom) top = work.bottom - size.cy;
  left = std::max(left, work.left);
  top = std::max(top, work.top);
  return pui::Rect{left, top, left + size.cx, top + size.cy};
}

int64_t CEmotionWnd::OnCreate(uint64_t wparam, int64_t lparam, bool& handled) {
  const int64_t result = SkinWindow::OnCreate(wparam, lparam, handled);
  // A nonzero result from the base is handed on before any placing.
  if (result != 0) return result;
  const pui::Rect r = GetWindowRect();
  const pui::Rect at = PlaceAt(x_, y_, pui::Size{r.Width(), r.Height()}, pui::GetWorkArea());
  MoveWindow(at.left, at.top, at.Width(), at.Height());
  return 0;
}

int64_t CEmotionWnd::HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) {
  handled = false;
  if (code == pui::WM_MOUSEWHEEL) {
    handled = true;
    return 0;
  }
  // A press outside the picker (it holds the pointer while open) ends it.
  if (code == pui::WM_LBUTTONDOWN || code == pui::WM_RBUTTONDOWN || code == pui::WM_MBUTTONDOWN) {
    // Both halves are read as signed 16-bit numbers, since a grabbed press left of or above the
    // window has negative coordinates: 0xFFFB means -5.
    const int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
    if (!GetClientRect().Contains(x, y)) {
      handled = true;
      CloseOnce();
      return 0;
    }
  }
  if ((code == pui::WM_ACTIVATE && wparam == pui::kActivateInactive) || code == pui::WM_KILLFOCUS) CloseOnce();
  return SkinWindow::HandleCustomMessage(code, wparam, lparam, handled);
}

int64_t CEmotionWnd::ResponseDefaultKeyEvent(uint64_t key) {
  if (key == pui::VK_ESCAPE) {
    CloseOnce();
    return 1;
  }
  return SkinWindow::ResponseDefaultKeyEvent(key);
}

void CEmotionWnd::Notify(pui::Notify& msg) {
  if (msg.type == "killfocus") {
    CloseOnce();
    return;
  }
  if (msg.type == "click" && msg.sender && msg.sender->GetClass() == "ButtonUI") {
    CIMRichEditUI* input = Input();
    if (input && input->GetManager())
      input->GetManager()->SendNotify(msg.sender, "emotion_click", 0, reinterpret_cast<intptr_t>(input));
    return;
  }
  SkinWindow::Notify(msg);
}

void CEmotionWnd::CloseOnce() {
  // Closing can itself cause a loss of activation or focus, which calls this again; the flag lets
  // Close run once. It is never reset, since a picker is not reopened.
  if (closing_) return;
  closing_ = true;
  Close();
}

// The grab is released before the input box takes the focus. Deleting must stay last, as no member
// may be used after it.
void CEmotionWnd::OnFinalMessage(platform::WindowHandle window) {
  pui::SetInputGrab(window, false);
  if (CIMRichEditUI* input = Input()) input->SetFocus();
  delete this;
}

}  // namespace orv::winclient::ui::view

/*
 * Fills and sizes the update window on behalf of a controller and turns its buttons into events.
 * The setters look controls up by name on each call and skip what the layout lacks. ShowPage also
 * fits the window height to the chosen page, and OnClick handles its own three buttons before
 * passing the rest to the base class.
 */
#include "view/update_wnd.h"

#include "platform/codepage/utf8.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "view/view_fields.h"

namespace orv::winclient::ui::view {

CUpdateWnd::CUpdateWnd() : CXMLWnd("UpdateWnd.xml") { SetEscapeMode(EscapeMode::kFireClose); }

void CUpdateWnd::InitWindow() {
  InitViewWindow(L"更新");
  GetPaintManager().SetFocus(nullptr);
}

void CUpdateWnd::ShowPage(int page) {
  auto* pages = Find<pui::TabLayout>("tl_show");
  if (!pages) return;
  pages->SelectItem(page);
  // Heights start from the layout's size, not the current window, so switching back and forth does
  // not add up. A layout 300 high gives 435 on page 1 and 300 again on page 0.
  const pui::Size layout = GetLayoutAttributes().size;
  int height = 0;
  if (page == 1) {
    height = layout.cy + kPageOneExtraHeight;
  } else if (page == 0) {
    if (pui::Control* progress = Find("vl_progress")) progress->SetVisible(false);
    height = layout.cy;
  } else {
    return;
  }
  const pui::Rect r = GetWindowRect();
  MoveWindow(r.left, r.top, layout.cx, height);
}

void CUpdateWnd::SetOperateText(const std::wstring& text) {
  if (pui::Control* button = Find("btn_operate")) {
    button->SetText(platform::WideToUtf8(text));
    button->SetVisible(!text.empty());
  }
}

bool CUpdateWnd::SetFieldText(const std::string& name, const std::wstring& text) {
  return view::SetFieldText(*this,
                            {"lb_new_version", "lb_current_version", "lb_progress_info", "lb_transfer_info",
                             "lb_default_info", "rcedt_describe"},
                            name, text);
}

void CUpdateWnd::SetProgress(int value) {
  if (auto* bar = Find<pui::Progress>("prgs_update")) bar->SetValue(value);
}

void CUpdateWnd::ShowProgress(int show) {
  if (pui::Control* progress = Find("vl_progress")) progress->SetVisible(show == 1);
}

bool CUpdateWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  if (name == "btn_min") {
    Minimize();
  } else if (name == "btn_close") {
    // Only fires the event and ignores the answer: the view neither hides nor marks itself closed,
    // so closing is left to the controller.
    FireEvent(L"btn_close");
  } else if (name == "btn_operate") {
    std::wstring text = WideText(*msg.sender);
    // Passing the address of a local works because the callback runs before FireEvent returns; a
    // handler that needs the text later must copy it.
    FireEvent(L"btn_operate", &text);
  } else {
    return CXMLWnd::OnClick(msg);
  }
  return true;
}

}  // namespace orv::winclient::ui::view

// CUpdateWnd: the update window (layout "UpdateWnd.xml", title "更新"):
// page 0 of "tl_show" the check's text ("up to date"), page 1 the new version
// and its notes (the taller window);
// the download's progress below. No control has focus at start. Events:
//   "btn_close"   the close button or Escape; no data
//   "btn_operate" the action button: its text (std::wstring*, valid during the call)
#pragma once

#include <string>

#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

class CUpdateWnd : public CXMLWnd {
 public:
  // What page 1 adds to the layout's height.
  static constexpr int kPageOneExtraHeight = 135;

  CUpdateWnd();
  std::string GetWindowClassName() const override { return kViewWindowName; }

  // Selects the page. Page 1: the layout's height + 135; page 0: the
  // progress hidden and the layout's height; both keep the layout's width
  // and the position. Other pages only select.
  void ShowPage(int page);
  // The action button's text; the button shows only for a text.
  void SetOperateText(const std::wstring& text);
  // "lb_new_version", "lb_current_version", "lb_progress_info",
  // "lb_transfer_info", "lb_default_info", "rcedt_describe"; false for any other name.
  bool SetFieldText(const std::string& name, const std::wstring& text);
  void SetProgress(int value);
  // The progress shows exactly for 1.
  void ShowProgress(int show);

 protected:
  void InitWindow() override;
  bool OnClick(pui::Notify& msg) override;
};

}  // namespace orv::winclient::ui::view

// CSettingWnd: the settings window (layout "SettingWnd.xml", title "设置"),
// a column of check boxes. Events:
//   "chk_change" a check box clicked: its name and "TRUE" when it became
//                checked, "FALSE" when unchecked (CheckChange*, valid during
//                the call); the controller's 1 puts the box back as it was
//   "btn_close"  SC_CLOSE (close button, Escape); the controller's 1 keeps
//                the window shown, else it hides (CXMLWnd)
#pragma once

#include <string>
#include <utility>

#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

class CSettingWnd : public CXMLWnd {
 public:
  // (check box name, "TRUE" | "FALSE")
  using CheckChange = std::pair<std::wstring, std::wstring>;

  CSettingWnd();
  std::string GetWindowClassName() const override { return kViewWindowName; }

  // A name beginning "chk": that check box is checked exactly when the
  // value is "TRUE". Every other name is ignored.
  void SetOption(const std::wstring& name, const std::wstring& value);

 protected:
  void InitWindow() override;
  bool OnClick(pui::Notify& msg) override;
};

}  // namespace orv::winclient::ui::view

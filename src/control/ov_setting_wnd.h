// COvSettingWnd: start-up makes its hidden window; quit closes it and
// logout hides it. Later work fills in what the window does.
#pragma once

#include "control/ov_view_controller.h"
#include "view/setting_wnd.h"

namespace orv::winclient::ui::ctrl {

class COvSettingWnd : public COvViewController {
 public:
  COvSettingWnd() : COvViewController("SettingWnd.xml") {}
  const wchar_t* GetWindowClassName() override { return L"SettingWnd"; }

 protected:
  view::CXMLWnd* MakeView() override { return new view::CSettingWnd(); }
};

}  // namespace orv::winclient::ui::ctrl

// COvSettingWnd: start-up makes its hidden window; quit and logout close or hide it.
// Later work fills in what the window does.
#pragma once

#include "control/ov_view_controller.h"

namespace orv::winclient::ui::ctrl {

class COvSettingWnd : public COvViewController {
 public:
  COvSettingWnd() : COvViewController("SettingWnd.xml") {}
  const wchar_t* GetWindowClassName() override { return L"SettingWnd"; }
};

}  // namespace orv::winclient::ui::ctrl

// COvMessagePreviewWnd: start-up makes its hidden window; quit and logout close or hide it.
// Later work fills in what the window does.
#pragma once

#include "control/ov_view_controller.h"

namespace orv::winclient::ui::ctrl {

class COvMessagePreviewWnd : public COvViewController {
 public:
  COvMessagePreviewWnd() : COvViewController("MessagePreviewWnd.xml") {}
  const wchar_t* GetWindowClassName() override { return L"MessagePreviewWnd"; }
};

}  // namespace orv::winclient::ui::ctrl

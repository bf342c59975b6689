// COvMiniPerInfoWnd: start-up makes the small person card's hidden window;
// shut-down's controller deletion closes it. Later work fills in the rest.
#pragma once

#include "control/ov_view_controller.h"
#include "view/mini_per_info_wnd.h"

namespace orv::winclient::ui::ctrl {

class COvMiniPerInfoWnd : public COvViewController {
 public:
  COvMiniPerInfoWnd() : COvViewController("MiniPerInfoWnd.xml") {}
  const wchar_t* GetWindowClassName() override { return L"MiniPerInfoWnd"; }

 protected:
  view::CXMLWnd* MakeView() override { return new view::CMiniPerInfoWnd(); }
};

}  // namespace orv::winclient::ui::ctrl

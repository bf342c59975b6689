// COvMessagePreviewWnd: start-up makes the new-message preview's hidden
// window with the company name as its title; quit closes it. Later work
// fills in the rest.
#pragma once

#include <string>

#include "control/ov_view_controller.h"
#include "view/message_preview_wnd.h"

namespace orv::winclient::ui::ctrl {

class COvMessagePreviewWnd : public COvViewController {
 public:
  COvMessagePreviewWnd() : COvViewController("MessagePreviewWnd.xml") {}
  const wchar_t* GetWindowClassName() override { return L"MessagePreviewWnd"; }

  // The popup's own title line.
  void SetTitle(const std::wstring& title) {
    OnUiThread([&] {
      if (auto* v = static_cast<view::CMessagePreviewWnd*>(View())) v->SetTitle(title);
    });
  }

 protected:
  view::CXMLWnd* MakeView() override { return new view::CMessagePreviewWnd(); }
};

}  // namespace orv::winclient::ui::ctrl

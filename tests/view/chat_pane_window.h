// What the chat pane's tests share: a session window holding the pane alone
// ("Pane.xml": its "ChatLayout" is a CIMChatLayoutUI owned by the window).
// The view frees itself when its window is destroyed.
#pragma once

#include <string>

#include "view/im_chat_layout_ui.h"
#include "view/xml_wnd.h"

namespace orv::testing {

class PaneWindow : public orv::winclient::ui::view::CXMLWnd {
 public:
  PaneWindow() : CXMLWnd("Pane.xml") {}

  // The layout of a window of `size` ("w,h") holding the pane only.
  static std::string Layout(const std::string& size) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Window size=\"" + size +
           "\"><VerticalLayout><ChatLayout name=\"im_chat_layout\"/></VerticalLayout></Window>";
  }
  orv::winclient::ui::view::CIMChatLayoutUI* Pane() {
    platform::ui::Control* c = GetPaintManager().FindControl("im_chat_layout");
    return c ? static_cast<orv::winclient::ui::view::CIMChatLayoutUI*>(c->GetInterface("IMChatLayout")) : nullptr;
  }

 protected:
  platform::ui::Control* CreateControl(const std::string& cls) override {
    return ClassIs(cls, "ChatLayout") ? new orv::winclient::ui::view::CIMChatLayoutUI(this) : nullptr;
  }
};

}  // namespace orv::testing

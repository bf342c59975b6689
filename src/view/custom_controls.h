// The custom controls of the skin's layouts, made by their layout class name
// (ASCII letter case ignored): "CIMList", "CIMTree", "CIMGroupList",
// "IMHeadImage", "IMTabLayout". A view's factory names the classes its
// layout may hold; every other name gives null.
// The chat pane's input box and display: "IMRichEdit", "IMDisplay".
#pragma once

#include <initializer_list>
#include <string>

#include "platform/ui/control.h"

namespace orv::winclient::ui::view {

platform::ui::Control* CreateCustomControl(const std::string& layout_class,
                                           std::initializer_list<const char*> allowed);

}  // namespace orv::winclient::ui::view

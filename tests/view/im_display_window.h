// What the display's tests share: a test window whose layout's "IMDisplay" is
// a CIMDisplayUI, and the JSON the page calls and the page's answers carry.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>
#include <string>

#include "tests/platform/ui/ui_fixture.h"
#include "view/im_display_ui.h"

namespace orv::testing {

class DisplayWindow : public platform::ui::testing::TestView {
 public:
  using TestView::TestView;

 protected:
  platform::ui::Control* CreateControl(const std::string& cls) override {
    return cls == "IMDisplay" ? new orv::winclient::ui::view::CIMDisplayUI : nullptr;
  }
};

// The JSON value of the text; a test failure when it is none.
inline Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  if (!r->parse(text.data(), text.data() + text.size(), &v, &errors)) ADD_FAILURE() << "not JSON: " << text;
  return v;
}

}  // namespace orv::testing

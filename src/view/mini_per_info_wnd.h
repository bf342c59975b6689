// CMiniPerInfoWnd: the hover card of a person (layout "MiniPerInfoWnd.xml",
// title "资料"): head image, name, signature, position, departments, phone
// numbers and e-mail. Only its controller or its hide timer closes it: the
// close button does nothing, Escape hides the card. Events:
//   "btn_lookup_detail"  the details button (then the default click handling); no data
//   "btn_close"          the hide timer found the pointer outside the card; no data
#pragma once

#include <cstdint>
#include <string>

#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

class CIMHeadImageUI;

class CMiniPerInfoWnd : public CXMLWnd {
 public:
  static constexpr uint32_t kHideTimer = 1320;  // on "im_headimage"
  static constexpr uint32_t kHideTimerMs = 600;
  static constexpr int kHeadSize = 62;

  CMiniPerInfoWnd();
  std::string GetWindowClassName() const override { return kViewWindowName; }

  void SetHeadImage(const std::wstring& image);
  // "lb_name" and "redt_describe" (both with the text as tooltip),
  // "edt_position", "edt_department", "edt_homephone", "edt_telephone",
  // "edt_extphone", "edt_email"; false for any other name.
  bool SetFieldText(const std::string& name, const std::wstring& text);
  void StartHideTimer();
  void StopHideTimer();

  CIMHeadImageUI* GetHeadImage();

 protected:
  void InitWindow() override;
  pui::Control* CreateControl(const std::string& class_name) override;
  void Notify(pui::Notify& msg) override;
  bool OnClick(pui::Notify& msg) override;
};

}  // namespace orv::winclient::ui::view

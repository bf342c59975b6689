// CAboutWnd: the About window (layout "AboutWnd.xml", title "关于"): the
// product's logo, name and version, the web site and the customer-service
// link. Events:
//   "btn_website"    the button's text (std::wstring*, valid during the call)
//   "btn_qq_service" the button's user data, a link (std::wstring*, same)
//   "btn_close"      SC_CLOSE (close button, Escape); the controller's 1
//                    keeps the window shown, else it hides (CXMLWnd)
#pragma once

#include <string>

#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

class CAboutWnd : public CXMLWnd {
 public:
  CAboutWnd();
  std::string GetWindowClassName() const override { return kViewWindowName; }

  // The logo's image (a skin image text) and the version shown.
  void SetLogo(const std::wstring& image);
  void SetVersion(const std::wstring& text);

 protected:
  void InitWindow() override;
  bool OnClick(pui::Notify& msg) override;
};

}  // namespace orv::winclient::ui::view

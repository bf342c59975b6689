// COvAboutWnd: the About window's controller. The main panel makes one on
// "btn_about_app" when none is open and keeps only its window handle; the
// controller shows the logo and the version name, opens the web site and the
// service link, and deletes itself once its window is closed (after the
// current message, never inside its own handler).
#pragma once

#include <string>

#include "control/ov_view_controller.h"

namespace orv::winclient::ui::ctrl {

class COvAboutWnd : public COvViewController {
 public:
  // The logo, relative to the skin folder.
  static constexpr const wchar_t* kLogoImage = L"logo/orv_logo.png";

  COvAboutWnd();
  // Joins a running Init first: it calls this class's own members.
  ~COvAboutWnd() override;
  const wchar_t* GetWindowClassName() override { return L"AboutWnd"; }

  // Any thread: the logo and the version name of the build. Nothing
  // without a view.
  void Init() override;
  void SetLogo();
  void SetVersion(const std::wstring& text);

  // Set once "btn_close" was taken: the controller is then owned by the
  // deletion already queued, and nobody else may delete it.
  bool IsClosing() const { return closing_; }

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override;

 private:
  bool closing_ = false;  // UI thread
};

}  // namespace orv::winclient::ui::ctrl

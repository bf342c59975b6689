#include "control/ov_about_wnd.h"

#include <glog/logging.h>

#include "common/ov_utils.h"
#include "control/delete_later.h"
#include "control/ov_version_info.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "view/about_wnd.h"

namespace orv::winclient::ui::ctrl {

COvAboutWnd::COvAboutWnd() : COvViewController("AboutWnd.xml") {}

COvAboutWnd::~COvAboutWnd() { JoinInit(); }

view::CXMLWnd* COvAboutWnd::MakeView() { return new view::CAboutWnd(); }

void COvAboutWnd::Init() {
  if (!HasView()) return;
  SetLogo();
  // version.ini's name; while that file is not bound, the facade's record
  // that start-up filled from it.
  std::wstring name = COvAPI::GetInstance().GetVersionInfo().version_name;
  (void)OvVersionInfo::GetInstance().GetVersionName(name);
  SetVersion(name);
}

void COvAboutWnd::SetLogo() {
  OnUiThread([&] {
    if (auto* v = static_cast<view::CAboutWnd*>(View())) v->SetLogo(kLogoImage);
  });
}

void COvAboutWnd::SetVersion(const std::wstring& text) {
  OnUiThread([&] {
    if (auto* v = static_cast<view::CAboutWnd*>(View())) v->SetVersion(text);
  });
}

int COvAboutWnd::OnViewEvent(COvUIEvent& event) {
  if (event.name == L"btn_close") {
    if (closing_) return 0;
    closing_ = true;
    // The view hides itself on our 0 and is destroyed by the close posted
    // here; this controller follows once the view's handler has returned.
    CloseView();
    DeleteAfterCurrentMessage(this);
  } else if (event.name == L"btn_website" || event.name == L"btn_qq_service") {
    // The button's text, or the service button's link. The browser of the
    // desktop ($BROWSER, then xdg-open) stands for the shell and the other
    // browser the link was tried with elsewhere.
    const auto* address = static_cast<const std::wstring*>(event.data);
    if (address && !COvUtils::OpenUrl(*address))
      LOG(WARNING) << "COvAboutWnd: the link of " << platform::WideToUtf8(event.name) << " did not open";
  }
  return 0;
}

}  // namespace orv::winclient::ui::ctrl

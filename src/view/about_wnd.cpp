/*
 * Fills in the About layout and turns a click on one of its named buttons into a minimize, a close
 * request or an event for the controller; other clicks go on to CXMLWnd.
 */
#include "view/about_wnd.h"

#include "platform/codepage/utf8.h"
#include "view/view_fields.h"

namespace orv::winclient::ui::view {

CAboutWnd::CAboutWnd() : CXMLWnd("AboutWnd.xml") {
  SetCloseMode(CloseMode::kAskController);
  SetEscapeMode(EscapeMode::kSendClose);
}

void CAboutWnd::InitWindow() { InitViewWindow(L"关于"); }

void CAboutWnd::SetLogo(const std::wstring& image) {
  // A layout without this control makes the call do nothing, so a renamed control shows as a
  // missing logo, not as an error.
  if (pui::Control* logo = Find("ctrl_app_logo")) logo->SetBkImage(platform::WideToUtf8(image));
}

void CAboutWnd::SetVersion(const std::wstring& text) {
  if (pui::Control* version = Find("lb_app_version")) version->SetText(platform::WideToUtf8(text));
}

bool CAboutWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  if (name == "btn_min") {
    Minimize();
  } else if (name == "btn_close") {
    SendClose();
  } else if (name == "btn_website") {
    std::wstring text = WideText(*msg.sender);
    FireEvent(L"btn_website", &text);
  } else if (name == "btn_qq_service") {
    std::wstring link = WideUserData(*msg.sender);
    FireEvent(L"btn_qq_service", &link);
  } else {
    return CXMLWnd::OnClick(msg);
  }
  return true;
}

}  // namespace orv::winclient::ui::view

/*
 * Turns clicks on the settings window into controller events and lets the controller set the
 * boxes. SetOption writes a box's state directly; a click goes through OnClick, where the
 * controller's answer decides whether the new state stays.
 */
#include "view/setting_wnd.h"

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"

namespace orv::winclient::ui::view {

CSettingWnd::CSettingWnd() : CXMLWnd("SettingWnd.xml") {
  SetCloseMode(CloseMode::kAskController);
  SetEscapeMode(EscapeMode::kSendClose);
}

void CSettingWnd::InitWindow() { InitViewWindow(L"设置"); }

void CSettingWnd::SetOption(const std::wstring& name, const std::wstring& value) {
  if (name.compare(0, 3, L"chk") != 0) return;
  if (auto* box = Find<pui::CheckBox>(platform::WideToUtf8(name))) box->SetCheck(value == L"TRUE");
}

bool CSettingWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  if (name == "btn_min") {
    Minimize();
    return true;
  }
  if (name == "btn_close") {
    SendClose();
    return true;
  }
  auto* box = dynamic_cast<pui::CheckBox*>(msg.sender);
  // A control derived from CheckBox but with another class name goes on to the base handler. If a
  // box becomes checked, "TRUE" is sent, and the answer 1 unchecks it again.
  if (box && box->GetClass() == "CheckBoxUI") {
    // The box has its new state by the time "click" arrives.
    const bool checked = box->GetCheck();
    CheckChange change(platform::Utf8ToWide(name), checked ? L"TRUE" : L"FALSE");
    if (FireEvent(L"chk_change", &change) == 1) box->SetCheck(!checked);
    return true;
  }
  return CXMLWnd::OnClick(msg);
}

}  // namespace orv::winclient::ui::view

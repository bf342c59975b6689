/*
 * Connects the check boxes of the settings window with the stored settings. Init goes from
 * settings to view, reading each value and setting its box through SetOption; a click goes the
 * other way, as a chk_change event for which OnCheckChange is registered. The box names link the
 * two directions, so a new box needs its name in both.
 */
#include "control/ov_setting_wnd.h"

#include "control/ov_setting_manager.h"
#include "platform/ui/message_box.h"
#include "view/setting_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

COvSettingWnd::COvSettingWnd() : COvViewController("SettingWnd.xml") {
  RegisterHandler(L"chk_change", [this](COvUIEvent& event) { return OnCheckChange(event); });
}

COvSettingWnd::~COvSettingWnd() { JoinInit(); }

view::CXMLWnd* COvSettingWnd::MakeView() { return new view::CSettingWnd(); }

void COvSettingWnd::SetOption(const std::wstring& name, const std::wstring& value) {
  // The lambda holds references to `name` and `value`, so it must have run before this call
  // returns. The view is looked up inside it, on the UI thread, and may be gone by then.
  OnUiThread([&] {
    if (auto* v = static_cast<view::CSettingWnd*>(View())) v->SetOption(name, value);
  });
}

void COvSettingWnd::Init() {
  // Leaving here without a view also skips the getters, which would write defaults for missing
  // keys.
  if (!HasView()) return;
  COvSettingManager& settings = COvSettingManager::GetInstance();
  // Each getter gives its default for a missing key.
  int autorun = 0, auto_login = 0, auto_update = 0, report = 0, ask_quit = 0, oa = 0, close_oa = 0;
  settings.GetIsAutorun(autorun);
  settings.GetAutoLogin(auto_login);
  settings.GetAutoUpdate(auto_update);
  settings.GetAutoReportError(report);
  settings.GetAskQuit(ask_quit);
  settings.GetAutorunOA(oa);
  settings.GetAutoCloseOA(close_oa);
  const std::pair<const wchar_t*, int> boxes[] = {
      {L"chk_auto_run", autorun}, {L"chk_auto_login", auto_login}, {L"chk_auto_update", auto_update},
      {L"chk_auto_report_error", report}, {L"chk_ask_quit", ask_quit}, {L"chk_autorun_oa", oa},
      {L"chk_auto_close_oa", close_oa}};
  for (const auto& box : boxes) SetOption(box.first, box.second == 1 ? L"TRUE" : L"FALSE");
}

int COvSettingWnd::OnViewEvent(COvUIEvent& event) {
  if (event.name == L"btn_close") return 0;  // the view hides itself
  return EventHandler(event);
}

int COvSettingWnd::OnCheckChange(COvUIEvent& event) {
  const auto* change = static_cast<const view::CSettingWnd::CheckChange*>(event.data);
  if (!change) return -1;
  const bool on = change->second == L"TRUE";
  const std::wstring& box = change->first;
  COvSettingManager& settings = COvSettingManager::GetInstance();
  if (box == L"chk_auto_run") {
    // Switching off an entry that does not exist also counts as a failure, since SetAutorun gives
    // 0 for it.
    if (settings.SetAutorun(on) == 0) {
      pui::MessageBox(HasView() ? GetHWND() : 0, L"开机自启动修改失败！", L"提示", pui::BoxIcon::kInformation,
                      pui::BoxButtons::kOk);
      return 1;
    }
  } else if (box == L"chk_auto_login") {
    settings.SetAutoLogin(on);
  } else if (box == L"chk_auto_update") {
    settings.SetAutoUpdate(on);
  } else if (box == L"chk_auto_report_error") {
    settings.SetAutoReportError(on);
  } else if (box == L"chk_ask_quit") {
    settings.SetAskQuit(on);
  } else if (box == L"chk_autorun_oa") {
    settings.SetAutorunOA(on);
  } else if (box == L"chk_auto_close_oa") {
    settings.SetAutoCloseOA(on);
  }
  // "chk_system_sound" and unknown boxes change nothing.
  return 0;
}

}  // namespace orv::winclient::ui::ctrl

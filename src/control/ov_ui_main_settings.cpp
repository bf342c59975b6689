// COvUIMain's reads of the settings and of the company and version files,
// and its calls into the managers that start-up, quit and logout use: the
// tray icon, the emotion map, the OA windows and the session windows.
#include <glog/logging.h>

#include "control/client_command_line.h"
#include "control/emotion_map.h"
#include "control/ov_main_wnd.h"
#include "control/ov_multi_oa_manager.h"
#include "control/ov_tray_icon_manager.h"
#include "control/ov_session_wnd_manager.h"
#include "control/ov_setting_manager.h"
#include "control/ov_ui_main_settings.h"
#include "control/ov_version_info.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "view/skin_resource.h"

namespace orv::winclient::ui::ctrl {

namespace {
std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }
}  // namespace

// Has to run before LoadCompanyAndVersion, which dereferences settings_ and reads values out of
// the manager loaded here. A repeated call reloads the ini but keeps the Settings object.
void COvUIMain::LoadAppSettings() {
  if (!settings_) settings_ = std::make_unique<Settings>();
  (void)COvSettingManager::GetInstance().LoadAppSetting(W(JoinFolder(user_folder_, "setting.ini")));
}

void COvUIMain::LoadCompanyAndVersion() {
  OvVersionInfo& files = OvVersionInfo::GetInstance();
  (void)files.LoadCompanyInfo(W(JoinFolder(module_folder_, "company.ini")));
  (void)files.LoadVersionInfo(W(JoinFolder(module_folder_, "version.ini")));
  // Emptied first, so that a getter which leaves its string untouched cannot let a value from an
  // earlier load stand.
  company_name_.clear();
  company_id_.clear();
  version_name_.clear();
  version_id_.clear();
  (void)files.GetCompanyName(company_name_);
  (void)files.GetCompanyId(company_id_);
  (void)files.GetVersionName(version_name_);
  (void)files.GetVersionId(version_id_);

  COvSettingManager& settings = COvSettingManager::GetInstance();
  Settings& s = *settings_;
  (void)settings.GetServer(s.server);
  (void)settings.GetPort(s.port);
  // One int carries the four flags in turn. It goes back to 0 before each read, otherwise a getter
  // that writes nothing would pass on the previous flag.
  int on = 0;
  (void)settings.GetLog(on);
  s.log = on != 0;
  on = 0;
  (void)settings.GetAutoReportError(on);
  s.auto_report_error = on != 0;
  on = 0;
  (void)settings.GetUseMinidump(on);
  s.use_minidump = on != 0;
  on = 0;
  (void)settings.GetInit(on);
  // Makes InitSteps remove the app_upgrade folder once; ClearFirstInit then turns it off.
  s.init = on != 0;
  (void)settings.GetUpdateMD5(s.update_md5);
}

// InitSteps calls this after the folder is removed, so a start that ends in between still finds
// the flag set. The manager's value and the copy in settings_ are cleared together.
void COvUIMain::ClearFirstInit() {
  (void)COvSettingManager::GetInstance().ClearInit();
  settings_->init = false;
}

void COvUIMain::InitEmotions() {
  // A missing layout is reported by the map's build; start-up goes on.
  EmotionMap emotions;
  (void)InitEmotionMap(W(view::SkinPath("EmotionWnd.xml")), emotions);
  // Handed over whatever the build returned, so the facade gets the map as far as it was filled.
  COvAPI::GetInstance().SetEmotionMap(emotions);
}

// InitSteps makes the main window first, because the icon is tied to its handle.
void COvUIMain::InitTray() {
  const platform::WindowHandle owner = main_wnd_ ? main_wnd_->GetHWND() : 0;
  (void)COvTrayIconManager::GetInstance().Init(owner, static_cast<int>(GetResourceId(L"logo_grey")), company_name_);
}

// Quitting gets here twice, from QuitAppProc and again from UnInit, and a failed start may get
// here before InitTray ran.
void COvUIMain::UnInitTray() { (void)COvTrayIconManager::GetInstance().RemoveTrayIcon(); }

// Brings back the grey logo that InitTray starts with.
void COvUIMain::TrayLoggedOut() {
  COvTrayIconManager& tray = COvTrayIconManager::GetInstance();
  tray.FlashTrayIcon(0);
  tray.SetTrayIconStyle(static_cast<int>(GetResourceId(L"logo_grey")));
}

void COvUIMain::CloseAllOA() { (void)COvMultiOAManager::GetInstance().CloseAllOA(); }

void COvUIMain::CloseAllSessionWindows() { COvSessionWndManager::GetInstance().RemoveAll(); }

bool COvUIMain::AskQuit() {
  // Starts at 1, so the user is asked if the getter writes nothing.
  int on = 1;
  (void)COvSettingManager::GetInstance().GetAskQuit(on);
  return on != 0;
}

// Consulted by QuitAppProc only; LogoutProc closes the OA windows whatever this setting says.
bool COvUIMain::AutoCloseOA() {
  int on = 1;
  (void)COvSettingManager::GetInstance().GetAutoCloseOA(on);
  return on != 0;
}

}  // namespace orv::winclient::ui::ctrl

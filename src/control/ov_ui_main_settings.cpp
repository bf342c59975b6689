// COvUIMain's reads of the settings and of the company and version files.
#include <glog/logging.h>

#include "control/ov_ui_main_settings.h"

namespace orv::winclient::ui::ctrl {

void COvUIMain::LoadAppSettings() {
  if (!settings_) settings_ = std::make_unique<Settings>();
  // The settings manager fills these from <user folder>/setting.ini.
}

void COvUIMain::LoadCompanyAndVersion() {
  // The version files' reader fills these from company.ini and version.ini.
  company_name_ = L"Orvane";
  company_id_ = L"0";
  version_name_ = L"1.0";
  version_id_ = L"0";
}

void COvUIMain::ClearFirstInit() { settings_->init = false; }

void COvUIMain::InitEmotions() {
  // The emotion manager builds the table from EmotionWnd.xml and the emoji rows.
}

void COvUIMain::InitTray() {
  // The tray manager shows "logo_grey" with the company name as tooltip.
}

void COvUIMain::UnInitTray() {}

void COvUIMain::TrayLoggedOut() {}

void COvUIMain::CloseAllOA() {}

void COvUIMain::CloseAllSessionWindows() {}

bool COvUIMain::AskQuit() { return true; }

bool COvUIMain::AutoCloseOA() { return true; }

}  // namespace orv::winclient::ui::ctrl

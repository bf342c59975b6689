// What start-up, quit and logout read of setting.ini (the settings manager
// owns the keys and their defaults).
#pragma once

#include <string>

#include "control/ov_ui_main.h"

namespace orv::winclient::ui::ctrl {

struct AppSettingValues {
  std::wstring server, port, update_md5;
  bool log = true;
  bool auto_report_error = true;
  bool use_minidump = true;
  bool init = false;
};

struct COvUIMain::Settings : AppSettingValues {};

}  // namespace orv::winclient::ui::ctrl

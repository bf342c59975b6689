// COvUIMain: the update check after a sign-in.
#include <atomic>

#include "control/ov_main_wnd.h"
#include "control/ov_setting_manager.h"
#include "control/ov_ui_main.h"
#include "control/ui_thread_call.h"

namespace orv::winclient::ui::ctrl {

int COvUIMain::CheckUpdateProc(int force) {
  static std::atomic<bool> running{false};
  if (running.exchange(true)) return 0;
  if (COvMainWnd* main = MainWnd()) {
    int auto_update = 1;  // a missing key counts as on (and is written so)
    (void)COvSettingManager::GetInstance().GetAutoUpdate(auto_update);
    const int download = (auto_update != 0 || force != 0) ? 1 : 0;
    RunOnUiThread([&] {
      if (main->UpdateWindow() == 0) main->CheckUpdate(1, download);
    });
  }
  running.store(false);
  return 0;
}

}  // namespace orv::winclient::ui::ctrl

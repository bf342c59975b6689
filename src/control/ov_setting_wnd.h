// COvSettingWnd: the settings window's controller. Start-up makes its hidden
// window; the main panel's "btn_setting" fills it (Init) and shows it, so it
// shows the settings as they are at every opening; logout hides it and quit
// closes it. Each check box click writes its setting at once.
#pragma once

#include <string>

#include "control/ov_view_controller.h"

namespace orv::winclient::ui::ctrl {

class COvSettingWnd : public COvViewController {
 public:
  COvSettingWnd();
  // Joins a running Init first: it calls this class's own members.
  ~COvSettingWnd() override;
  const wchar_t* GetWindowClassName() override { return L"SettingWnd"; }

  // Any thread: every check box but "chk_system_sound" from its setting
  // (the autorun entry, then the application and per-user settings).
  void Init() override;
  // Any thread: checks the named box exactly for "TRUE". Nothing without a view.
  void SetOption(const std::wstring& name, const std::wstring& value);

  // UI thread: a box clicked (CSettingWnd::CheckChange). -1 without data;
  // 1 when the autorun entry could not be changed (the box goes back), else 0.
  int OnCheckChange(COvUIEvent& event);

 protected:
  view::CXMLWnd* MakeView() override;
  int OnViewEvent(COvUIEvent& event) override;
};

}  // namespace orv::winclient::ui::ctrl

// CNotifyIcon: the client's one icon in the notification area, over the
// toolkit's tray (platform/ui/tray.h). It keeps the icon's record (owner,
// callback message, picture, tooltip) so that a picture change keeps the
// rest. Resource pictures are icon numbers (the skin's res/<n>.png; 0 is no
// picture); file pictures are checked once to give an icon and remembered.
//
// Not thread-safe: its owner (COvTrayIconManager) calls it under its lock.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/ui/tray.h"

namespace orv::winclient::ui::ctrl {

class CNotifyIcon {
 public:
  // Non-zero on success. The tooltip is cut to 127 characters.
  int Add(platform::WindowHandle owner, uint32_t callback_message, int icon_id, const std::wstring& tooltip);
  int Delete();
  // Shows a resource picture (0: none).
  int SetIcon(int icon_id);
  // Shows the picture of an icon file; 0 and nothing changed when the file
  // gives no icon.
  int SetIcon(const std::string& path);

  const platform::ui::TrayIcon& Record() const { return data_; }

 private:
  int Modify(const char* who);

  platform::ui::TrayIcon data_;
  std::set<std::string> good_files_;  // icon files that gave an icon
};

}  // namespace orv::winclient::ui::ctrl

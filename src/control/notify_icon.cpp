/*
 * Keeps one tray record and hands it to the toolkit. Add fills the record and must come first,
 * since Delete finds the icon by the record's owner and id. Each picture change edits the record
 * and sends it whole through Modify.
 */
#include "control/notify_icon.h"

#include <glog/logging.h>

#include "platform/ui/icons.h"

namespace orv::winclient::ui::ctrl {

namespace {

constexpr const char* kFailText = " Shell_NotifyIcon() returns fail error code:";
constexpr unsigned kProbeSize = 32;  // the size a file is decoded at to see that it gives an icon

}  // namespace

int CNotifyIcon::Add(platform::WindowHandle owner, uint32_t callback_message, int icon_id,
                     const std::wstring& tooltip) {
  // Starting from an empty record drops the picture file of an earlier icon.
  data_ = platform::ui::TrayIcon();
  data_.owner = owner;
  data_.id = 0;
  data_.callback_message = callback_message;
  data_.icon_number = icon_id;
  data_.tooltip = tooltip.substr(0, platform::ui::kTrayTipMax);
  if (platform::ui::TrayAdd(data_)) return 1;
  LOG(INFO) << "CNotifyIcon::Add" << kFailText << " the icon is there already or its owner is no window";
  return 0;
}

int CNotifyIcon::Delete() {
  if (platform::ui::TrayDelete(data_.owner, data_.id)) return 1;
  LOG(INFO) << "CNotifyIcon::Delete" << kFailText << " no such icon";
  return 0;
}

// Callers edit the record beforehand, so it keeps the new picture even when the tray refuses it.
int CNotifyIcon::Modify(const char* who) {
  if (platform::ui::TrayModify(data_)) return 1;
  LOG(INFO) << who << kFailText << " no such icon";
  return 0;
}

int CNotifyIcon::SetIcon(int icon_id) {
  data_.icon_file.clear();
  data_.icon_number = icon_id;
  return Modify("CNotifyIcon::SetIcon");
}

int CNotifyIcon::SetIcon(const std::string& path) {
  // Only files that decoded are remembered; one that failed is tried again on the next call. The
  // early return comes before the record is touched.
  if (good_files_.count(path) == 0) {
    if (!platform::ui::LoadIconFile(path, kProbeSize)) return 0;
    good_files_.insert(path);
  }
  data_.icon_file = path;
  return Modify("CNotifyIcon::SetIcon");
}

}  // namespace orv::winclient::ui::ctrl

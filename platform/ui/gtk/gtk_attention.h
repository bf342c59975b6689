#pragma once
// Attention and icons on X: raising with the last event's time, flashing as
// the urgency hint, raising another process's top-level window through the
// window manager (_NET_CLIENT_LIST, _NET_WM_PID, _NET_ACTIVE_WINDOW), and
// window icons as GdkPixbufs. GTK thread only.
#include "platform/ui/attention.h"
#include "platform/ui/icons.h"

namespace platform::ui::gtk {

class GtkAttentionHost : public AttentionHost {
 public:
  void Raise(WindowHandle window) override;
  void Flash(WindowHandle window, bool on) override;
  bool RaiseProcessWindow(int pid, const std::wstring& title_part) override;
  bool HasProcessWindow(int pid, const std::wstring& title_part) override;
};

class GtkIconHost : public IconHost {
 public:
  void SetIcons(WindowHandle window, const Icon* big, const Icon* small) override;
};

}  // namespace platform::ui::gtk

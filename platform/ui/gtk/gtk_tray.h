#pragma once
// The tray icon on a Linux desktop, in this order: a StatusNotifierItem of
// our own on the session bus (GDBus) while a StatusNotifierWatcher owns its
// name; else a GtkStatusIcon where an XEmbed tray exists; else no icon and
// one log line. Show and Hide may be called from any thread: they are queued
// and applied in their order on the GTK thread, which alone touches GDBus
// and GTK.
//
// The item form: Activate(x, y) gives WM_LBUTTONDOWN, and a second one within
// the double-click time also WM_LBUTTONDBLCLK; ContextMenu(x, y) gives
// WM_RBUTTONDOWN with the cursor reported at that point. The protocol has no
// hover, so no WM_MOUSEMOVE comes. A watcher that appears again gets every
// item registered anew, and "TaskbarCreated" goes to the top-level windows.
// The status-icon form: press, double press (press, release, double click,
// release), right press, and hover (its tooltip query) as WM_MOUSEMOVE.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/tray.h"

namespace platform::ui::gtk {

enum class TrayForm { kNone, kStatusNotifierItem, kStatusIcon };

class GtkTrayHost : public TrayHost {
 public:
  GtkTrayHost();  // on the GTK thread
  ~GtkTrayHost() override;
  GtkTrayHost(const GtkTrayHost&) = delete;
  GtkTrayHost& operator=(const GtkTrayHost&) = delete;

  // Any thread; never blocks on GTK or the bus.
  void Show(const TrayIcon& icon) override;
  void Hide(WindowHandle owner, uint32_t id) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// What tests see of the GTK thread's tray (GTK thread only).
struct AppliedTrayChange {
  WindowHandle owner = 0;
  uint32_t id = 0;
  bool shown = false;
  std::wstring tooltip;
  bool on_gtk_thread = false;
};
std::vector<AppliedTrayChange> AppliedTrayChanges();
// The form an icon took (kNone also when there is no such icon).
TrayForm TrayFormOf(WindowHandle owner, uint32_t id);
// The bus name of an icon's item ("" for other forms).
std::string TrayItemBusName(WindowHandle owner, uint32_t id);
// Where the status icon is on the screen; false when it is not embedded.
bool TrayStatusIconRect(WindowHandle owner, uint32_t id, Rect* screen);

}  // namespace platform::ui::gtk

#pragma once
// The notification-area (tray) icon. Every function may be called from any
// thread (the client's tray thread drives it).
//
// An icon is (owner window, id): its picture (an icon file, or an icon
// number, see icons.h), a tooltip of up to 127 characters, and the callback
// message that the owner gets, posted, for the icon's mouse events: wParam
// the id, lParam the mouse message (WM_MOUSEMOVE, WM_LBUTTONDOWN,
// WM_LBUTTONDBLCLK, WM_RBUTTONDOWN). While that message is handled,
// GetCursorPos reports the event's point; the pointer never moves.
// When a tray host appears again, the registered "TaskbarCreated" is posted
// to every top-level window, so the client adds its icon anew.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/backend.h"

namespace platform::ui {

constexpr size_t kTrayTipMax = 127;

struct TrayIcon {
  WindowHandle owner = 0;
  uint32_t id = 0;
  uint32_t callback_message = 0;
  std::string icon_file;  // used when set, else icon_number
  int icon_number = 0;
  std::wstring tooltip;   // cut to kTrayTipMax
};

// Add fails when (owner, id) is there already or the owner names no window;
// Modify and Delete when it is not there.
bool TrayAdd(const TrayIcon& icon);
bool TrayModify(const TrayIcon& icon);
bool TrayDelete(WindowHandle owner, uint32_t id);
// The present icons.
std::vector<TrayIcon> TrayIcons();

// The backend's (or a test's) mouse event on an icon: posts its callback
// message; false when there is no such icon or its owner is gone. With id 0
// and owner 0: the first icon present.
bool DeliverTrayMouse(WindowHandle owner, uint32_t id, uint32_t mouse_message, Point point);
// A tray host appeared (again): posts "TaskbarCreated" to every window
// without an owner (TopLevelWindowHandles). Any thread.
void TrayHostAppeared();
// The number of "TaskbarCreated" (registered once per process).
uint32_t TaskbarCreatedMessage();

// What a backend does with the icons; called on the calling thread in the
// order of the changes, under no lock but the one that keeps that order (a
// host hands the change on at once and never changes the tray from there).
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual void Show(const TrayIcon& icon) = 0;  // added or changed
  virtual void Hide(WindowHandle owner, uint32_t id) = 0;
};
void InstallTrayHost(TrayHost* host);  // null: headless (state recorded; no D-Bus)

}  // namespace platform::ui

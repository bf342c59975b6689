#pragma once
// The GTK backend's public face: its registration with the toolkit, and what
// tests and the automation need of real windows (screenshots read from the X
// server, the X window of a top-level window, native children's places, what
// the last frame drew, and the count of our live objects). Includes no GTK
// header. Everything here is for the UI thread that made the backend.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/attributes.h"
#include "platform/uithread/window.h"

namespace platform::ui::gtk {

// Registers the GTK backend's maker with the toolkit (ORV_UI_BACKEND=gtk, the
// default). The maker runs on the thread that selects the backend, which
// becomes the GTK thread; it always uses X11 (on Wayland through XWayland),
// and fails with an error text when no display can be opened.
void Register();

// Our objects alive now: top-level windows and native child widgets (a leak
// check: 0 once every window is destroyed).
size_t LiveWindowCount();
size_t LiveNativeWidgetCount();

// The X window id of the window's GTK top-level (0: none, or not realised).
unsigned long NativeXWindow(WindowHandle window);
// The rectangle (client coordinates, as GTK allocated it) of the native
// widget that stands for control `control_id`; false when there is none or it is not shown.
bool NativeChildRect(WindowHandle window, uint64_t control_id, Rect* rect);
// The text and selection (characters) of a native edit or rich view (each
// picture as U+FFFC); false without one.
bool NativeEditState(WindowHandle window, uint64_t control_id, std::string* utf8, int* sel_start, int* sel_end);
// The pictures a rich edit's native view shows; -1 without one.
int NativePictureCount(WindowHandle window, uint64_t control_id);
// Ends a composition of the window's input method with `utf8`, as an input
// method does when the user picks a candidate.
void PutImeCommit(WindowHandle window, const std::string& utf8);

// The pointer's shape over the window's client area as last set: "arrow",
// "hand", "ibeam", or a size-box edge ("left", "bottom-right", ...); empty
// without such a window.
std::string PointerShape(WindowHandle window);

struct FrameText {
  Rect rect;  // client coordinates
  std::string text;
  int unknown_glyphs = 0;
};
// The texts the window's last frame drew.
std::vector<FrameText> LastFrameTexts(WindowHandle window);

// Waits, without fixed sleeps and at most limit_ms, until no post,
// notification or relayout is pending and GTK has drawn a frame after the
// last change; then reads the window's pixels from the X server and writes
// them as PNG. False with an error text ("no_window", "not_shown",
// "timeout", or why writing failed).
bool Screenshot(WindowHandle window, const std::string& png_path, std::string* error, int limit_ms = 10000);

// Sends a smooth-scroll event (dy in scroll units, positive towards the user)
// through GDK's event queue to the window at client (x, y), as a touchpad does.
void PutSmoothScroll(WindowHandle window, int x, int y, double dy);

}  // namespace platform::ui::gtk

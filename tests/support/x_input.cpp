/*
 * Injects pointer and key events through XTest and reads geometry, shape, mapping and focus back
 * from the X server. The input methods end with a sync, so the server has processed the requests
 * on return, though the program under test handles the events in its own time. The connection goes
 * to Xlib unchecked, so ok() must be true before other methods are called.
 */
#include "tests/support/x_input.h"

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace orv::testing {

XInput::XInput(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XInput::~XInput() {
  if (display_) XCloseDisplay(display_);
}

// False keeps events already queued on this connection instead of discarding them.
void XInput::Sync() { XSync(display_, False); }

void XInput::MoveTo(int x, int y) {
  // Screen -1 means the screen the pointer is on now.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  Sync();
}

void XInput::Button(int button, bool down) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  Sync();
}

void XInput::Click(int x, int y, int button) {
  MoveTo(x, y);
  Button(button, true);
  Button(button, false);
}

void XInput::DoubleClick(int x, int y) {
  MoveTo(x, y);
  for (int i = 0; i < 2; ++i) {
    Button(1, true);
    Button(1, false);
  }
}

void XInput::Type(const std::string& ascii) {
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  for (char ch : ascii) {
    // For printable ASCII the keysym equals the character code: 'A' is 0x41 in both.
    const KeySym sym = static_cast<unsigned char>(ch);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (!code) continue;
    // Index 0 is the key's symbol without Shift. For 'A' that is usually 'a', which differs, so
    // Shift is held around this one key.
    const bool need_shift = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
    if (need_shift) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (need_shift) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
  }
  Sync();
}

void XInput::Key(const char* name, bool alt) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name));
  const KeyCode alt_code = XKeysymToKeycode(display_, XK_Alt_L);
  if (alt) XTestFakeKeyEvent(display_, alt_code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (alt) XTestFakeKeyEvent(display_, alt_code, False, CurrentTime);
  Sync();
}

void XInput::Chord(const std::vector<const char*>& names) {
  // Names that map to no key are left out, and the rest of the chord is still pressed.
  std::vector<KeyCode> codes;
  for (const char* n : names)
    if (const KeyCode c = XKeysymToKeycode(display_, XStringToKeysym(n))) codes.push_back(c);
  for (KeyCode c : codes) XTestFakeKeyEvent(display_, c, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  Sync();
}

bool XInput::Geometry(unsigned long xid, platform::ui::Rect* rect) {
  Sync();
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, xid, &a)) return false;
  int x = 0, y = 0;
  ::Window child = 0;
  // The attributes' own x and y are relative to the parent, which may be a window manager's frame,
  // so the window's (0, 0) is translated to the root. An origin of (100, 50) and a size of 200x80
  // give {100, 50, 300, 130}.
  if (!XTranslateCoordinates(display_, xid, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) return false;
  *rect = platform::ui::Rect{x, y, x + a.width, y + a.height};
  return true;
}

bool XInput::ShapeContains(unsigned long xid, int x, int y) {
  Sync();
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display_, xid, ShapeBounding, &count, &ordering);
  bool inside = false;
  // The shape is the union of these rectangles, so one hit is enough. Right and bottom are
  // exclusive: x 0 with width 10 covers 0 to 9.
  for (int i = 0; i < count && !inside; ++i)
    inside = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height;
  if (rects) XFree(rects);
  return inside;
}

bool XInput::IsMapped(unsigned long xid) {
  Sync();
  XWindowAttributes a;
  // Viewable also needs every ancestor mapped, so a mapped window inside an unmapped frame does
  // not count.
  return xid && XGetWindowAttributes(display_, xid, &a) && a.map_state == 2;  // IsViewable of X.h
}

unsigned long XInput::MakeWindow(int x, int y, int width, int height) {
  const ::Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, 0xFFFFFF);
  XMapRaised(display_, w);
  // A window manager maps it in its own time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!IsMapped(w) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Asked once more, because the loop also ends at the deadline.
  if (IsMapped(w)) return w;
  DestroyWindow(w);
  return 0;
}

void XInput::DestroyWindow(unsigned long xid) {
  XDestroyWindow(display_, xid);
  Sync();
}

void XInput::Focus(unsigned long xid) {
  XSetInputFocus(display_, xid, RevertToPointerRoot, CurrentTime);
  Sync();
}

bool XInput::HasFocus(unsigned long xid) {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  const ::Window root = DefaultRootWindow(display_);
  // A window on the way up may go meanwhile: its error ends the walk, not
  // the process.
  Sync();
  // The handler is process-wide and errors arrive late. The sync before it leaves earlier errors
  // to the previous handler, and the one after the walk collects the walk's own errors before that
  // handler returns.
  const XErrorHandler previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  bool found = false;
  // PointerRoot (1) and None (0) are no window.
  for (::Window w = focus; w > 1 && w != root && !found;) {
    // The walk climbs from the focus window towards the root, so focus on a descendant of xid
    // counts as well.
    found = w == xid;
    ::Window root_return = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, w, &root_return, &parent, &children, &count)) break;
    if (children) XFree(children);
    w = parent;
  }
  Sync();
  XSetErrorHandler(previous);
  return found;
}

}  // namespace orv::testing

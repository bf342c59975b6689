/*
 * Borrows an unused key code of an X server for a dead acute, presses it with fake key events and
 * unmaps it at the end. The constructor finds the code that Press and the destructor share; if
 * that fails it stays 0 and Press does nothing.
 */
#include "tests/view/x_dead_key.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orv::testing {

XDeadKey::XDeadKey(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return;
  display_ = x;
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(x, &min_code, &max_code);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
  if (!map) return;
  // Each code owns per entries in the map, and it is spare only if all of them are NoSymbol.
  for (int code = max_code; code >= min_code && !code_; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - min_code) * per + i] == NoSymbol;
    if (empty) code_ = code;
  }
  XFree(map);
  if (!code_) return;
  KeySym dead = XK_dead_acute;
  XChangeKeyboardMapping(x, code_, 1, &dead, 1);
  // Waits until the server has processed the new mapping.
  XSync(x, False);
}

XDeadKey::~XDeadKey() {
  auto* x = static_cast<Display*>(display_);
  if (!x) return;
  if (code_) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(x, code_, 1, &none, 1);
  }
  XCloseDisplay(x);
}

void XDeadKey::Press() {
  auto* x = static_cast<Display*>(display_);
  if (!x || !code_) return;
  XTestFakeKeyEvent(x, static_cast<unsigned>(code_), True, CurrentTime);
  XTestFakeKeyEvent(x, static_cast<unsigned>(code_), False, CurrentTime);
  XSync(x, False);
}

}  // namespace orv::testing

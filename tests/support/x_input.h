#pragma once
// Real input and real geometry on the test's X display: XTest moves the
// pointer, presses buttons and keys as a user would, and window geometry is
// read from the X server (root coordinates after XSync), never from the
// toolkit's own rectangle. Its own connection to the display.
#include <string>
#include <vector>

#include "platform/ui/attributes.h"

struct _XDisplay;

namespace orv::testing {

class XInput {
 public:
  explicit XInput(const std::string& display);
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;
  bool ok() const { return display_ != nullptr; }

  void MoveTo(int x, int y);                // root coordinates
  void Button(int button, bool down);       // 1 left, 3 right
  void Click(int x, int y, int button = 1);
  void DoubleClick(int x, int y);
  // Types printable ASCII text, key by key (Shift where the character needs it).
  void Type(const std::string& ascii);
  // One key press (down, up) by key name ("F4", "Tab"), with Alt held when asked.
  void Key(const char* keysym_name, bool alt = false);
  // Keys pressed in order and released in reverse ({"Control_L", "Alt_L", "w"}).
  void Chord(const std::vector<const char*>& keysym_names);
  void Sync();

  // The X window's rectangle in root coordinates; false when it is not there.
  bool Geometry(unsigned long xid, platform::ui::Rect* rect);
  // Whether the point (window coordinates) lies inside the X window's
  // bounding shape (the whole window when it has none).
  bool ShapeContains(unsigned long xid, int x, int y);
  // Whether the X window is mapped (viewable).
  bool IsMapped(unsigned long xid);
  // A plain window of another client (this connection) at root (x, y),
  // mapped; 0 when it does not show within a generous bound.
  unsigned long MakeWindow(int x, int y, int width, int height);
  void DestroyWindow(unsigned long xid);
  // Gives the keyboard to the X window, as a window manager does on a click.
  void Focus(unsigned long xid);
  // Whether the keyboard is on the X window or inside it: what a window
  // manager has done, which the toolkit's own active window does not say.
  bool HasFocus(unsigned long xid);

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace orv::testing

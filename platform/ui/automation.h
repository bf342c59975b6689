#pragma once
// In-process automation of the toolkit's windows, on the UI thread: list the
// windows, dump one as JSON, find controls by selector, and act as the user
// would, through the window's own message path (hooks, HandleMessage,
// filters, the paint manager), so a test sees what a user's input does.
//
// Windows are named by handle ("17") or by layout file, optionally with the
// index of the window among the live windows of that layout in creation
// order ("SessionWnd.xml#1"; "#0" is the first).
// Selectors: "name" (the first in tree order), "name#n" (the n-th in tree
// order, from 0), and "a > b" (b inside a's subtree; the parts may carry #n).
//
// Errors are the codes the command socket answers with: "bad_request",
// "no_window", "no_control", "not_available".
#include <json/json.h>

#include <string>
#include <vector>

#include "platform/ui/skin_window.h"

namespace platform::ui::automation {

struct WindowInfo {
  WindowHandle handle = 0;
  std::string class_name, layout, text;
  Rect rect;
  bool shown = false, active = false;
};

// The calling thread's windows in creation order.
std::vector<WindowInfo> ListWindows();
Json::Value ListWindowsJson();
// The window a name gives, or null (*error "no_window" or "bad_request").
Window* FindWindow(const std::string& name, std::string* error = nullptr);

// The window and its control tree (after a pending relayout). Per control:
// name, class, text ("<masked>" for a password edit and, with the user data,
// for a control marked secret), tooltip, userdata,
// visible, enabled, checked (options and check boxes), selected (list
// rows), rect [l, t, r, b] in client coordinates, focus, children.
Json::Value Dump(Window& window);
std::string DumpText(Window& window);  // one line of JSON

// The control a selector names in a window's tree, or null (*error
// "no_control", or "bad_request" for a malformed selector).
Control* Select(PaintManager& manager, const std::string& selector, std::string* error = nullptr);

// The actions. Each refuses (false, *error "not_available") a window that
// takes no input (disabled, hidden, minimised) and a control that is hidden,
// disabled or covered at its centre; they do not settle.
bool Click(Window& window, Control* target, std::string* error = nullptr);
bool DoubleClick(Window& window, Control* target, std::string* error = nullptr);
bool RightClick(Window& window, Control* target, std::string* error = nullptr);
// Rests the pointer on the control; the hover comes kHoverMs later (the
// virtual clock is moved on by that much, a real one waits in Settle).
bool Hover(Window& window, Control* target, std::string* error = nullptr);
// Focuses the control and types the UTF-8 text, one user edit per character.
bool Type(Window& window, Control* target, const std::string& utf8, std::string* error = nullptr);
// A key press (down and up) with modifiers (kModShift | kModControl | kModAlt) to the focused control.
bool Key(Window& window, uint32_t vk, uint32_t modifiers, std::string* error = nullptr);
// Wheel notches over the control (positive: away from the user).
bool Wheel(Window& window, Control* target, int notches, std::string* error = nullptr);
bool Focus(Window& window, Control* target, std::string* error = nullptr);

}  // namespace platform::ui::automation

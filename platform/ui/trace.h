#pragma once
// The toolkit's event trace (ORV_UI_TRACE): one JSON object a line, each line
// written with one write(2) so it is complete on disk when the call returns,
// into a file made 0600. Every line has "t" (milliseconds since the trace
// opened) and "event":
//   window life: "created", "shown", "hidden", "moved", "sized", "text",
//     "destroyed" with window, class, layout, rect (and "text" for "text");
//   "notify": window, sender, sender_class, type, wparam;
//   "property": a change of a named control in a window's tree: window, name, class, property
//     ("text", "visible", "enabled", "checked", "selected", "userdata"), value;
//   "mark": the text a client wrote with trace_mark;
//   "service": every use of a service (box, dialog, menu, clipboard, drop,
//     hot key, tray) with its answer, as service_log.h records it;
// and the lines backends add through Write (the GTK backend's unknown glyphs).
//
// Nothing secret reaches the file: the text of a password edit, and the text
// and user data of a control a view marked secret, are "<masked>".
//
// The hooks cost one atomic load while no trace is open. Write may be called
// from any thread; the hooks are called where the toolkit changes state (the
// UI thread).
#include <json/json.h>

#include <string>

#include "platform/ui/attributes.h"

namespace platform::ui {

class Control;
class Window;
struct Notify;
class PaintManager;

namespace trace {

inline constexpr const char* kMasked = "<masked>";

// Opens (creating or truncating, mode 0600, never through a symbolic link)
// the trace file; false with a reason when it cannot. Replaces an open trace.
bool Open(const std::string& path, std::string* error);
void Close();
bool Active();

// Adds "t" and writes the object as one line; nothing while no trace is open.
void Write(Json::Value event);

// The value a dump or trace may show for a control's text / user data.
bool IsMasked(Control& control);
std::string ShownText(Control& control);
std::string ShownUserData(Control& control);

// One line of JSON (UTF-8, no indentation), as trace lines, socket answers and dumps are written.
std::string CompactJson(const Json::Value& value);

// [left, top, right, bottom], as dumps and traces give rectangles.
Json::Value RectJson(const Rect& r);

// Hooks of the core.
void WindowEvent(const char* event, const Window& window);
void NotifyEvent(const PaintManager& manager, const Notify& notify);
// `property` of a named control changed; its value is read from the control.
void PropertyChanged(Control& control, const char* property);

}  // namespace trace
}  // namespace platform::ui

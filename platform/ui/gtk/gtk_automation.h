#pragma once
// What the GTK backend adds to the automation socket and the trace: the
// "screenshot" row of the command table, and a "glyphs" trace line for a
// window whenever the labels its frame drew changed (each label's text,
// rectangle and count of glyphs no font had: a missing face shows the user
// boxes). UI thread.
#include <vector>

#include "platform/ui/gtk/cairo_painter.h"
#include "platform/uithread/window.h"

namespace platform::ui::gtk {

// Fills the "screenshot" row (the backend's start; again: replaces it).
void RegisterAutomationCommands();

// After a frame of `window` was drawn. Nothing while no trace is open. A
// label that shows a secret control's text is "<masked>".
void TraceFrameTexts(WindowHandle window, const std::vector<DrawnText>& texts);

}  // namespace platform::ui::gtk

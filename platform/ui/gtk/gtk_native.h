#pragma once
// What the service hosts need of the backend's windows: the GtkWindow of a
// top-level window (found through its X window, so the hosts stay apart from
// the window host). GTK thread only.
#include <gtk/gtk.h>

#include "platform/ui/attributes.h"
#include "platform/uithread/window.h"

namespace platform::ui::gtk {

// Null when the handle names no shown top-level of ours.
GtkWindow* ToplevelOf(WindowHandle window);
// The widget's rectangle on the screen; false when it is not mapped.
bool ScreenRectOf(GtkWidget* widget, Rect* screen);
// The X server time of the last event GTK handled (GDK_CURRENT_TIME when none).
guint32 LastEventTime();

}  // namespace platform::ui::gtk

#pragma once
// Files dropped from other programs: the top-level window of each of our
// windows takes "text/uri-list" drags (native children take none), decodes
// the file addresses as URIs and hands enter, over, leave and drop to the
// window's drop target (DeliverDrag). GTK thread only.
#include <gtk/gtk.h>

#include "platform/uithread/window.h"

namespace platform::ui::gtk {

void EnableFileDrops(GtkWidget* toplevel, WindowHandle window);

}  // namespace platform::ui::gtk

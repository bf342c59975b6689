/*
 * Finds where things are in GDK's terms: the GtkWindow behind a window handle, a widget's
 * rectangle on the screen, and the display's last user time.
 */
#include "platform/ui/gtk/gtk_native.h"

#include <gdk/gdkx.h>

#include "platform/ui/gtk/gtk_backend.h"

namespace platform::ui::gtk {

GtkWindow* ToplevelOf(WindowHandle window) {
  const unsigned long xid = window ? NativeXWindow(window) : 0;
  GdkDisplay* d = gdk_display_get_default();
  GdkWindow* gw = xid && d ? gdk_x11_window_lookup_for_display(d, xid) : nullptr;
  gpointer widget = nullptr;
  // GTK keeps the owning widget as a GdkWindow's user data; the type check below turns any widget
  // but a GtkWindow into null.
  if (gw) gdk_window_get_user_data(gw, &widget);
  return widget && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

bool ScreenRectOf(GtkWidget* w, Rect* screen) {
  if (!w || !gtk_widget_get_mapped(w)) return false;
  GtkWidget* top = gtk_widget_get_toplevel(w);
  GdkWindow* gw = gtk_widget_get_window(top);
  int tx = 0, ty = 0, ox = 0, oy = 0;
  if (!gw || !gtk_widget_translate_coordinates(w, top, 0, 0, &tx, &ty)) return false;
  // With the toplevel's origin at (100, 200), an offset of (10, 20) and a size of 80x30, the
  // result is (110, 220, 190, 250).
  gdk_window_get_origin(gw, &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  *screen = Rect{ox + tx, oy + ty, ox + tx + a.width, oy + ty + a.height};
  return true;
}

guint32 LastEventTime() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return GDK_CURRENT_TIME;
  return gdk_x11_display_get_user_time(d);
}

}  // namespace platform::ui::gtk

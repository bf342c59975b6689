/*
 * Carries a control's background, rectangle and state over to the GTK widget that stands in its
 * place.
 */
#include "platform/ui/gtk/native_style.h"

#include <cstdio>

#include "platform/ui/containers.h"
#include "platform/ui/control.h"

namespace platform::ui::gtk {

// A colour counts as soon as its alpha is not 0, and is returned opaque: 0x80102030 gives
// 0xFF102030.
uint32_t BackgroundUnder(Control* c) {
  for (Control* at = c; at; at = at->GetParent())
    if (at->GetBkColor() >> 24) return at->GetBkColor() | 0xFF000000u;
  return 0xFFFFFFFFu;
}

std::string CssColor(uint32_t argb) {
  char buf[64];
  snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
           (argb >> 24) / 255.0);
  return buf;
}

void PlaceNative(GtkWidget* fixed, GtkWidget* widget, const Control& c) {
  const Rect& r = c.GetPos();
  const bool visible = c.IsVisible() && r.Width() > 0 && r.Height() > 0;
  gtk_widget_set_visible(widget, visible);
  // A hidden widget keeps its last place and size; they are set again when it is next shown.
  if (visible) {
    gtk_fixed_move(GTK_FIXED(fixed), widget, r.left, r.top);
    gtk_widget_set_size_request(widget, r.Width(), r.Height());
  }
  gtk_widget_set_sensitive(widget, c.IsEnabled());
}

}  // namespace platform::ui::gtk

#pragma once
// What the native widgets (entries, rich views) take from their controls'
// looks and place: the colour beneath a control, colours as CSS, and the
// widget's rectangle and state. UI thread only.
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace platform::ui {
class Control;
}

namespace platform::ui::gtk {

// What lies under a control: its own background colour, else the nearest
// ancestor's, else white. A native widget paints it, so what the control
// tree drew beneath never shows through.
uint32_t BackgroundUnder(Control* c);
// An ARGB colour as a CSS rgba() value.
std::string CssColor(uint32_t argb);
// Puts a native widget (a child of the window's GtkFixed) where its control
// is: hidden while the control is hidden or has no area, else moved and
// sized to the control's rectangle; enabled as the control is.
void PlaceNative(GtkWidget* fixed, GtkWidget* widget, const Control& c);

}  // namespace platform::ui::gtk

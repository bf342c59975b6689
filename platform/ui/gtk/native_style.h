#pragma once
// What the native widgets (entries, rich views) take from their controls'
// looks: the colour beneath a control and colours as CSS. UI thread only.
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

}  // namespace platform::ui::gtk

#pragma once
// The shape of a window with round corners (the layout's `roundcorner`: the
// width and height of the ellipse that rounds each corner), as the
// rectangles a backend hands to the window system: one per band of rows
// that share an inset, top to bottom, in client coordinates.
#include <vector>

#include "platform/ui/attributes.h"

namespace platform::ui {

// Empty when nothing is rounded (a zero ellipse, or an empty window): the
// window keeps its plain rectangle. The ellipse is cut to the window's size.
std::vector<Rect> RoundRectShape(Size window, Size ellipse);

}  // namespace platform::ui

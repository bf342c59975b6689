/*
 * Approximates a rounded rectangle by computing each row's inset from the corner ellipse and
 * merging adjacent rows with equal insets into one rectangle.
 */
#include "platform/ui/window_shape.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

std::vector<Rect> RoundRectShape(Size window, Size ellipse) {
  std::vector<Rect> out;
  const int w = window.cx, h = window.cy;
  const double rx = std::min(ellipse.cx, w) / 2.0, ry = std::min(ellipse.cy, h) / 2.0;
  if (w <= 0 || h <= 0 || rx < 0.5 || ry < 0.5) return out;
  // How far row y (its centre line) is cut in at each side.
  auto inset = [&](int y) {
    const double from_edge = std::min(y, h - 1 - y) + 0.5;
    if (from_edge >= ry) return 0;
    const double dy = (ry - from_edge) / ry;
    // With an 8 x 8 ellipse, rows 0, 1 and 2 give insets 2, 1 and 0.
    return static_cast<int>(std::lround(rx - rx * std::sqrt(std::max(0.0, 1.0 - dy * dy))));
  };
  for (int y = 0; y < h;) {
    const int in = inset(y);
    int end = y + 1;
    while (end < h && inset(end) == in) ++end;
    out.push_back(Rect{in, y, w - in, end});
    y = end;
  }
  return out;
}

}  // namespace platform::ui

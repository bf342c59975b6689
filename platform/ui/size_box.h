#pragma once
// The size box: the band along a window's edges where a press resizes the
// window (the layout's `sizebox` gives each side's width), and what a drag of
// one edge or corner makes of the window's rectangle within the limits the
// window keeps (its answer to WM_GETMINMAXINFO). The backends drive the drag;
// the rules are here so that every backend follows the same ones.
#include <cstdint>

#include "platform/ui/attributes.h"

namespace platform::ui {

// lParam of WM_GETMINMAXINFO: the handler fills in the smallest and largest
// size a size-box drag may give; 0 in a field means no limit there.
struct MinMaxInfo {
  Size min_track;
  Size max_track;
};

// A corner reaches this far along each of its two edges, even where the band
// across that edge is thinner, so the corners are easy to take.
constexpr int kCornerReach = 8;

// What a press at client (x, y) of a window of `client` size grabs: one of
// kHitLeft .. kHitBottomRight, or kHitClient outside the band (and always
// when the box is empty).
int64_t SizeBoxHit(const Rect& size_box, Size client, int x, int y);

// The WM_SIZING edge (kSizing*) of a size-box hit; 0 for any other answer.
uint64_t SizingEdge(int64_t hit);

// The window's rectangle after the pointer moved (dx, dy) since the drag
// began at `start`: the grabbed edges follow, the opposite ones stay, and the
// size stays within the limits (and at least 1 x 1).
Rect ResizedRect(const Rect& start, int64_t hit, int dx, int dy, const MinMaxInfo& limits);

}  // namespace platform::ui

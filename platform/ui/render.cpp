/*
 * Clips rectangles and paints a manager's control tree, with the layout brought up to date before
 * visibility is tested.
 */
#include "platform/ui/render.h"

#include <algorithm>

#include "platform/ui/paint_manager.h"

namespace platform::ui {

Rect Intersect(const Rect& r, const Rect& clip) {
  Rect out{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
           std::min(r.bottom, clip.bottom)};
  // Rectangles that do not meet cross over: [0, 10) against [20, 30) gives left 20 and right 10,
  // so right is raised to 20.
  if (out.right < out.left) out.right = out.left;
  if (out.bottom < out.top) out.bottom = out.top;
  return out;
}

bool IsEmpty(const Rect& r) { return r.Width() <= 0 || r.Height() <= 0; }

void PaintTree(PaintManager& manager, Painter& painter, const Rect& dirty) {
  manager.UpdateLayoutIfNeeded();
  Control* root = manager.GetRoot();
  if (!root || !root->IsVisible() || IsEmpty(dirty)) return;
  PaintManager::Scope scope(&manager);
  painter.PushClip(dirty);
  root->DoPaint(painter, dirty);
  painter.PopClip();
}

}  // namespace platform::ui

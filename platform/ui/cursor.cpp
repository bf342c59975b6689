/*
 * Turns cursor names into pointer shapes and picks the shape for a point: the manager finds the
 * control there, and the walk up its parents ends at the first one that decides.
 */
#include "platform/ui/cursor.h"

#include "platform/ui/containers.h"
#include "platform/ui/control.h"
#include "platform/ui/paint_manager.h"

namespace platform::ui {

bool ParseCursor(std::string_view name, PointerKind* shape) {
  if (name == "arrow") *shape = PointerKind::kArrow;
  else if (name == "hand") *shape = PointerKind::kHand;
  else if (name == "ibeam") *shape = PointerKind::kIBeam;
  else return false;
  return true;
}

PointerKind CursorOf(Control* control) {
  if (!control || !control->IsEnabled()) return PointerKind::kArrow;
  for (Control* at = control; at; at = at->GetParent()) {
    // Tested before the edit check, so an edit with its own cursor shows that one.
    if (at->GetCursor() != PointerKind::kDefault) return at->GetCursor();
    if (at->GetInterface("Edit") || at->GetInterface("RichEdit")) return PointerKind::kIBeam;
  }
  return PointerKind::kArrow;
}

PointerKind CursorAt(PaintManager& manager, int x, int y) { return CursorOf(manager.FindControlAt(x, y)); }

}  // namespace platform::ui

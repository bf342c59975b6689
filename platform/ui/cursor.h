#pragma once
// Pointer shapes over controls. A control's `cursor` attribute ("arrow",
// "hand", "ibeam") says what the pointer shows over it; without one it shows
// its nearest ancestor's, and edits show the I-beam. A backend asks CursorAt
// as the pointer moves over the client area (the size box's edges are its
// own: their shapes follow the hit test).
#include <string_view>

namespace platform::ui {

class Control;
class PaintManager;

enum class PointerKind { kDefault, kArrow, kHand, kIBeam };

// False (and *shape untouched) for an unknown name.
bool ParseCursor(std::string_view name, PointerKind* shape);

// The shape over `control`: its own, an edit's I-beam, else its ancestors';
// the arrow over a disabled control and where nothing says otherwise.
PointerKind CursorOf(Control* control);
// The shape at client (x, y) of the manager's window.
PointerKind CursorAt(PaintManager& manager, int x, int y);

}  // namespace platform::ui

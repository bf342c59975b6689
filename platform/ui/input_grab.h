#pragma once
// Input grabs for pop-ups shown without activation. Such a window never gains
// or loses the focus, so it cannot tell from focus that the user went on
// elsewhere; while it holds the grab, every pointer press and key of the
// display comes to it (a press outside it with a client point outside its
// rectangle), and it closes itself on those. The grab ends when it is let go
// or the window hides or goes.
//
// UI thread only.
#include "platform/uithread/window.h"

namespace platform::ui {

class InputGrabHost {
 public:
  virtual ~InputGrabHost() = default;
  // False when the backend cannot take (or give back) the grab.
  virtual bool Grab(WindowHandle window, bool grab) = 0;
};
// Null: none (the headless backend: presses outside never happen there
// unless a test sends them to the window itself).
void InstallInputGrabHost(InputGrabHost* host);

// False without a host or when the grab is refused.
bool SetInputGrab(WindowHandle window, bool grab);

}  // namespace platform::ui

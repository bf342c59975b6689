#pragma once
// What paints a drop-shadow window: the nine-grid image stretched to the
// window's size with its centre left empty, drawn with per-pixel alpha. The
// shadow code (the views) keeps the window in place; a backend that can show
// translucent windows installs a surface. Without one (headless, or no
// compositing manager) nothing is drawn and the shadow only keeps its size.
//
// UI thread only.
#include <string>

#include "platform/ui/attributes.h"
#include "platform/uithread/window.h"

namespace platform::ui {

struct ShadowPicture {
  std::string image_path;  // the image file, full path
  Rect corner;             // nine-grid widths: left, top, right, bottom
  Size size;               // the shadow window's size
};

class ShadowSurface {
 public:
  virtual ~ShadowSurface() = default;
  // Paints the picture into the window (a toolkit window of class
  // "CWndShadow"); false when it cannot (the image does not load, the
  // screen is not composited).
  virtual bool Paint(WindowHandle window, const ShadowPicture& picture) = 0;
};

// Null goes back to none. The installer keeps the surface alive while shadows exist.
void InstallShadowSurface(ShadowSurface* surface);
ShadowSurface* CurrentShadowSurface();

}  // namespace platform::ui

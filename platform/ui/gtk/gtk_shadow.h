#pragma once
// Shadow windows of the GTK backend (windows whose input passes through,
// WindowStyle::kTransparent): an ARGB, override-redirect X window with an
// empty input shape, so the window manager never places, decorates, focuses
// or lists it. After every restack of its owner it is put just above the
// owner again. It exists only while the screen is composited: an ARGB window
// without a compositor draws as a dark frame, so there the toolkit's window
// keeps its state and nothing shows. GTK thread only.
#include <cairo.h>

#include <string>

#include "platform/ui/attributes.h"
#include "platform/ui/shadow_surface.h"
#include "platform/uithread/window.h"

namespace platform::ui::gtk {

class ImageCache;

// Whether a compositing manager owns the screen's selection now.
bool ScreenIsComposited();

// The shadow windows, by their toolkit handle.
bool MakeShadowWindow(WindowHandle window, WindowHandle owner, const Rect& rect);  // false: not composited
void DropShadowWindow(WindowHandle window);
bool IsShadowWindow(WindowHandle window);
void SetShadowRect(WindowHandle window, const Rect& rect);
void SetShadowShown(WindowHandle window, bool shown);
// The X window (0: none, or not realised).
unsigned long ShadowXWindow(WindowHandle window);
size_t ShadowWindowCount();

// Paints pictures into the shadow windows (images through the backend's cache).
class GtkShadowSurface : public ShadowSurface {
 public:
  explicit GtkShadowSurface(ImageCache* images) : images_(images) {}
  bool Paint(WindowHandle window, const ShadowPicture& picture) override;

 private:
  ImageCache* images_;
};

}  // namespace platform::ui::gtk

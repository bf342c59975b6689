/*
 * Attaches a drop shadow to a window; shadow_ keeps the object even when its own Create fails.
 */
#include "facade/shadow_holder.h"

bool CShadowHolder::Create(platform::WindowHandle owner) {
  if (owner == 0) return false;
  shadow_ = platform::NewWindowShadow();
  if (!shadow_) return false;
  return shadow_->Create(owner, L"shadow.png", 7, 7, 7, 7);
}

// CShadowHolder: how a controller puts the drop shadow around its window.
// The shadow object comes from the views' factory (platform::NewWindowShadow;
// a headless one until the views install theirs), is recorded under its owner
// window and freed with it or at shut-down; the holder never frees it.
// On the UI thread, like the window it shades.
#pragma once

#include "platform/uithread/window.h"

class CShadowHolder {
 public:
  // Creates the shadow ("shadow.png", corners 7, 7, 7, 7) around `owner`.
  // False for a null owner (nothing is created), when no shadow object can
  // be made, and when the shadow's own Create fails.
  bool Create(platform::WindowHandle owner);
  platform::WindowShadow* shadow() const { return shadow_; }

 private:
  platform::WindowShadow* shadow_ = nullptr;  // not owned
};

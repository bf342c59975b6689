#pragma once
// Input grabs as a GDK seat grab of the window's top-level: pointer and
// keyboard, reported to the grab window only (no owner events), so a press
// anywhere else arrives there with its point outside the window. A window
// that is not viewable yet (shown, not mapped) is grabbed once it is, tried
// again every 20 ms for up to 2 s. GTK thread only.
#include <glib.h>

#include "platform/ui/input_grab.h"

namespace platform::ui::gtk {

class GtkInputGrabHost : public InputGrabHost {
 public:
  ~GtkInputGrabHost() override;
  bool Grab(WindowHandle window, bool grab) override;

 private:
  bool TryGrab();
  static gboolean OnRetry(gpointer self);
  void StopRetry();

  WindowHandle wanted_ = 0;   // the window that should hold the grab
  WindowHandle grabbed_ = 0;  // the window that holds it
  int tries_ = 0;
  guint retry_source_ = 0;
};

}  // namespace platform::ui::gtk

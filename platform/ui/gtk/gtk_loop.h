#pragma once
// The GLib side of the UI thread's loop: a GSource on the queue's wake
// descriptor whose ready time comes from the toolkit's clock and whose
// dispatch serves the queue, notifications and timers (ServeUiThread). It may
// run inside itself, so a nested loop opened from a posted message, a timer
// or a hand-over (a GTK dialog or menu, RunModal) keeps serving hand-overs.
#include <functional>

#include "platform/ui/loop.h"

namespace platform::ui::gtk {

class GlibPump : public LoopPump {
 public:
  // Attaches the source to the default main context; `after_serve` runs
  // after each dispatch that served anything (the backend syncs its windows).
  explicit GlibPump(std::function<void()> after_serve);
  ~GlibPump() override;
  GlibPump(const GlibPump&) = delete;
  GlibPump& operator=(const GlibPump&) = delete;
  bool Iterate(int timeout_ms) override;

  struct Source;  // the GSource with our fields

 private:
  Source* source_;
};

}  // namespace platform::ui::gtk

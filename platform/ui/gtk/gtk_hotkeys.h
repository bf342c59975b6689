#pragma once
// System-wide hot keys as passive key grabs on the X root window, one for
// each combination of the lock keys (Caps Lock, Num Lock) so that a press
// counts whatever their state. A grabbed press becomes DeliverHotKey.
#include "platform/ui/hotkey.h"

namespace platform::ui::gtk {

class GtkHotKeyHost : public HotKeyHost {
 public:
  GtkHotKeyHost();  // on the GTK thread
  bool Grab(uint32_t modifiers, uint32_t vk) override;
  void Ungrab(uint32_t modifiers, uint32_t vk) override;
};

// The X key symbol of a virtual key (0: none we know).
unsigned long KeySymOfVirtualKey(uint32_t vk);

}  // namespace platform::ui::gtk

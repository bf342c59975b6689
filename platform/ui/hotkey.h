#pragma once
// System-wide hot keys: a (modifiers, key) pair registered for a window
// gives that window WM_HOTKEY (wParam the id, lParam the modifiers in the
// low word and the key in the high word) when pressed anywhere.
// Every function may be called from any thread.
#include <cstdint>

#include "platform/uithread/window.h"

namespace platform::ui {

// The modifier bits of hot keys (those WM_HOTKEY's lParam carries).
constexpr uint32_t MOD_ALT = 0x1;
constexpr uint32_t MOD_CONTROL = 0x2;
constexpr uint32_t MOD_SHIFT = 0x4;
constexpr uint32_t MOD_WIN = 0x8;

// False when the pair is taken (by any window), the key is 0 or the window
// names none. The same (window, id) again replaces its earlier pair.
bool RegisterHotKey(WindowHandle window, int id, uint32_t modifiers, uint32_t vk);
bool UnregisterHotKey(WindowHandle window, int id);

// A press (the backend's key grab, or a test): posts WM_HOTKEY to the
// window that holds the pair. False when nobody does. Recorded (service "hotkey").
bool DeliverHotKey(uint32_t modifiers, uint32_t vk);

// What a backend does to catch a pair wherever the focus is.
class HotKeyHost {
 public:
  virtual ~HotKeyHost() = default;
  virtual bool Grab(uint32_t modifiers, uint32_t vk) = 0;  // false: another program holds it
  virtual void Ungrab(uint32_t modifiers, uint32_t vk) = 0;
};
void InstallHotKeyHost(HotKeyHost* host);  // null: headless (every pair free)

}  // namespace platform::ui

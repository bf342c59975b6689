/*
 * Registers system-wide hot keys with the X server and passes their presses on to the toolkit. The
 * host's constructor records the GTK thread and puts a filter on the root window, so it must run
 * before any grab. Grab and Ungrab both end in GrabNow, directly on the GTK thread or through the
 * default main context from another one. A grabbed press then comes back through OnRootEvent,
 * which maps the key code to a virtual key and calls DeliverHotKey.
 */
#include "platform/ui/gtk/gtk_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <thread>

#include "platform/ui/messages.h"
#include "platform/ui/ui_log.h"

namespace platform::ui::gtk {
namespace {

// Written once per host construction and compared by Grab and Ungrab to decide whether X may be
// called directly.
std::thread::id g_gtk_thread;

// The lock keys' states a grab must cover.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned XModifiers(uint32_t mods) {
  unsigned m = 0;
  if (mods & MOD_ALT) m |= Mod1Mask;
  if (mods & MOD_CONTROL) m |= ControlMask;
  if (mods & MOD_SHIFT) m |= ShiftMask;
  if (mods & MOD_WIN) m |= Mod4Mask;
  return m;
}

// The inverse of XModifiers. The lock bits are dropped, so Ctrl pressed with Num Lock on
// (ControlMask | Mod2Mask) still gives plain MOD_CONTROL.
uint32_t ToolkitModifiers(unsigned state) {
  uint32_t m = 0;
  if (state & Mod1Mask) m |= MOD_ALT;
  if (state & ControlMask) m |= MOD_CONTROL;
  if (state & ShiftMask) m |= MOD_SHIFT;
  if (state & Mod4Mask) m |= MOD_WIN;
  return m;
}

// Searches KeySymOfVirtualKey backwards, so one table serves both directions and a key added there
// is recognised here as well.
uint32_t VirtualKeyOfKeySym(KeySym sym) {
  for (uint32_t vk = 1; vk <= 0xFF; ++vk)
    if (KeySymOfVirtualKey(vk) == sym) return vk;
  return 0;
}

// The grabbed presses arrive on the root window.
GdkFilterReturn OnRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type != KeyPress) return GDK_FILTER_CONTINUE;
  // Group 0, level 0 is the key's unshifted symbol. With Shift held the C key still reads as XK_c,
  // which is the form KeySymOfVirtualKey gives for letters.
  const KeySym sym = XkbKeycodeToKeysym(e->xkey.display, static_cast<KeyCode>(e->xkey.keycode), 0, 0);
  const uint32_t vk = VirtualKeyOfKeySym(sym);
  if (!vk) return GDK_FILTER_CONTINUE;
  // A press that no hot key takes goes on to GDK's normal handling.
  return DeliverHotKey(ToolkitModifiers(e->xkey.state), vk) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

// Grabs (or ungrabs) every lock variant; false when another client holds the key.
bool GrabNow(uint32_t modifiers, uint32_t vk, bool grab) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(d);
  // Grabs work on key codes, not symbols; 0 means the current keyboard has no key for the symbol.
  const KeyCode code = XKeysymToKeycode(x, KeySymOfVirtualKey(vk));
  if (!code) {
    Log(LogLevel::kWarning, "hot key: virtual key " + std::to_string(vk) + " has no key on this keyboard");
    return false;
  }
  const ::Window root = DefaultRootWindow(x);
  const unsigned mods = XModifiers(modifiers);
  // X reports a refused grab as an asynchronous error, which by default would end the program. The
  // trap catches it, and popping the trap waits for the server, so the result covers all four
  // requests.
  gdk_x11_display_error_trap_push(d);
  for (unsigned lock : kLockVariants) {
    if (grab) XGrabKey(x, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
    else XUngrabKey(x, code, mods | lock, root);
  }
  if (gdk_x11_display_error_trap_pop(d) == 0) return true;
  // Another program holds it: none of our variants may stay.
  gdk_x11_display_error_trap_push(d);
  // Some variants may have been granted before one was refused. Leaving them would make the key
  // work only in certain lock states, so all are released.
  for (unsigned lock : kLockVariants) XUngrabKey(x, code, mods | lock, root);
  gdk_x11_display_error_trap_pop_ignored(d);
  Log(LogLevel::kWarning, "hot key: another program holds the key " + std::to_string(vk));
  return false;
}

struct Later {
  uint32_t modifiers, vk;
  bool grab;
};

}  // namespace

// Letters map to the lowercase symbols: 'C' is 'A' + 2 and gives XK_a + 2, which is XK_c. Since 0
// stands for no symbol, callers must check for it before using the result as a key.
unsigned long KeySymOfVirtualKey(uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return XK_KP_0 + (vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk <= VK_F12) return XK_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_BACK: return XK_BackSpace;
    case VK_TAB: return XK_Tab;
    case VK_RETURN: return XK_Return;
    case VK_ESCAPE: return XK_Escape;
    case VK_SPACE: return XK_space;
    case VK_PRIOR: return XK_Page_Up;
    case VK_NEXT: return XK_Page_Down;
    case VK_END: return XK_End;
    case VK_HOME: return XK_Home;
    case VK_LEFT: return XK_Left;
    case VK_UP: return XK_Up;
    case VK_RIGHT: return XK_Right;
    case VK_DOWN: return XK_Down;
    case VK_INSERT: return XK_Insert;
    case VK_DELETE: return XK_Delete;
    case VK_PAUSE: return XK_Pause;
    case VK_SNAPSHOT: return XK_Print;
    default: return 0;
  }
}

GtkHotKeyHost::GtkHotKeyHost() {
  g_gtk_thread = std::this_thread::get_id();
  gdk_window_add_filter(gdk_get_default_root_window(), OnRootEvent, nullptr);
}

// On the GTK thread the grab's answer is known at once; from another thread
// the grab is handed to the GTK thread (the service calls under its own
// lock, so waiting for the GTK thread could deadlock) and a refusal there is
// logged.
bool GtkHotKeyHost::Grab(uint32_t modifiers, uint32_t vk) {
  if (std::this_thread::get_id() == g_gtk_thread) return GrabNow(modifiers, vk, true);
  // The one refusal that can be told without X; from here on true means only that the grab was
  // handed over, not that it succeeded.
  if (!KeySymOfVirtualKey(vk)) return false;
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT,
                             [](gpointer p) -> gboolean {
                               auto* l = static_cast<Later*>(p);
                               GrabNow(l->modifiers, l->vk, l->grab);
                               return G_SOURCE_REMOVE;
                             },
                             new Later{modifiers, vk, true}, [](gpointer p) { delete static_cast<Later*>(p); });
  return true;
}

// Queued at the same priority as a grab from another thread, so a grab followed by its ungrab is
// carried out in that order.
void GtkHotKeyHost::Ungrab(uint32_t modifiers, uint32_t vk) {
  if (std::this_thread::get_id() == g_gtk_thread) {
    GrabNow(modifiers, vk, false);
    return;
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT,
                             [](gpointer p) -> gboolean {
                               auto* l = static_cast<Later*>(p);
                               GrabNow(l->modifiers, l->vk, l->grab);
                               return G_SOURCE_REMOVE;
                             },
                             new Later{modifiers, vk, false}, [](gpointer p) { delete static_cast<Later*>(p); });
}

}  // namespace platform::ui::gtk

/*
 * Carries out attention and icon requests on X. Windows of this program are reached through their
 * GTK toplevel, and a handle without one is ignored. A window of another process is searched in
 * the window manager's client list by process id and title, and raising it is a request the window
 * manager may refuse.
 */
#include "platform/ui/gtk/gtk_attention.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/gtk/gtk_native.h"

namespace platform::ui::gtk {
namespace {

// A window property as bytes (8-bit formats) or longs (32-bit formats); false when absent.
bool Property(Display* x, ::Window w, Atom name, Atom type, std::vector<unsigned char>* bytes,
              std::vector<unsigned long>* longs) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so at most 65536 of them, 256 KiB, are read. If the property
  // has another type, Xlib reports success with no items, which the count test below turns into
  // false.
  if (XGetWindowProperty(x, w, name, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) != Success ||
      !data)
    return false;
  const bool ok = actual != None && count > 0;
  if (ok && format == 8 && bytes) bytes->assign(data, data + count);
  if (ok && format == 32 && longs) {
    const auto* l = reinterpret_cast<const unsigned long*>(data);  // Xlib gives longs for format 32
    longs->assign(l, l + count);
  }
  // Xlib allocates a buffer even for an empty property, so it is freed whether or not the read
  // counts as ok.
  XFree(data);
  return ok;
}

std::string Title(Display* x, ::Window w) {
  std::vector<unsigned char> b;
  if (Property(x, w, XInternAtom(x, "_NET_WM_NAME", False), XInternAtom(x, "UTF8_STRING", False), &b, nullptr))
    return std::string(b.begin(), b.end());
  // WM_NAME in the locale's text encoding, turned into UTF-8.
  XTextProperty tp;
  std::string out;
  if (XGetWMName(x, w, &tp) && tp.value) {
    char** list = nullptr;
    int n = 0;
    // A positive result is the number of characters that could not be converted, so such a title
    // is still used; negative results are failures.
    if (Xutf8TextPropertyToTextList(x, &tp, &list, &n) >= Success && n > 0 && list) out = list[0];
    if (list) XFreeStringList(list);
    XFree(tp.value);
  }
  return out;
}

}  // namespace

void GtkAttentionHost::Raise(WindowHandle window) {
  if (GtkWindow* w = ToplevelOf(window)) gtk_window_present_with_time(w, LastEventTime());
}

void GtkAttentionHost::Flash(WindowHandle window, bool on) {
  if (GtkWindow* w = ToplevelOf(window)) gtk_window_set_urgency_hint(w, on ? TRUE : FALSE);
}

namespace {

// The client window of process `pid` whose title holds `part`, or 0; with
// `raise` the window manager is asked to activate it.
::Window FindClientWindow(int pid, const std::wstring& title_part, bool raise) {
  // The Xlib display may be taken only from an X11 display, so under another GDK backend no window
  // is found.
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d) || pid <= 0) return 0;
  Display* x = GDK_DISPLAY_XDISPLAY(d);
  const ::Window root = DefaultRootWindow(x);
  const std::string part = WideToUtf8(title_part);
  std::vector<unsigned long> clients;
  gdk_x11_display_error_trap_push(d);  // a client may go while it is read
  Property(x, root, XInternAtom(x, "_NET_CLIENT_LIST", False), XA_WINDOW, nullptr, &clients);
  ::Window found = 0;
  for (unsigned long c : clients) {
    std::vector<unsigned long> p;
    if (!Property(x, c, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, nullptr, &p) ||
        p[0] != static_cast<unsigned long>(pid))
      continue;
    // An empty title part matches any title, so the first listed window of the process wins.
    if (Title(x, c).find(part) == std::string::npos) continue;
    found = c;
    break;
  }
  if (found && raise) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = found;
    e.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // from an application
    e.xclient.data.l[1] = static_cast<long>(LastEventTime());
    // The message goes to the root window with these masks because that is where the window
    // manager listens for requests.
    XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Without the flush the request could wait in Xlib's output buffer.
    XFlush(x);
  }
  // The trap must be popped once for its push, which is why the search loop breaks instead of
  // returning.
  gdk_x11_display_error_trap_pop_ignored(d);
  return found;
}

}  // namespace

// True means that a matching window was found and the request sent, not that it came to the front.
bool GtkAttentionHost::RaiseProcessWindow(int pid, const std::wstring& title_part) {
  return FindClientWindow(pid, title_part, true) != 0;
}

bool GtkAttentionHost::HasProcessWindow(int pid, const std::wstring& title_part) {
  return FindClientWindow(pid, title_part, false) != 0;
}

void GtkIconHost::SetIcons(WindowHandle window, const Icon* big, const Icon* small) {
  GtkWindow* w = ToplevelOf(window);
  if (!w) return;
  GList* list = nullptr;
  for (const Icon* icon : {big, small}) {
    // The pixbuf reads size * size * 4 bytes, 1024 for a side of 16, so an icon whose buffer
    // differs is skipped.
    if (!icon || !icon->size || icon->rgba.size() != static_cast<size_t>(icon->size) * icon->size * 4) continue;
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    const int side = static_cast<int>(icon->size);
    list = g_list_append(list, gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4));
    // The pixbuf holds its own reference to the bytes, which are a copy of the icon's pixels, so
    // the caller's icon need not outlive this call.
    g_bytes_unref(bytes);
  }
  // With no usable icon the list is empty, which takes the window back to GTK's default icon. GTK
  // keeps its own references, so ours are dropped next.
  gtk_window_set_icon_list(w, list);
  g_list_free_full(list, g_object_unref);
}

}  // namespace platform::ui::gtk

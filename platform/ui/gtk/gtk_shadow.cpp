/*
 * Shows each shadow as a separate click-through popup window with an alpha channel, kept just
 * above its owner in the X stacking order. MakeShadowWindow registers the record under the
 * shadow's own handle, and the other calls look it up there, doing nothing when the handle is
 * unknown. Paint renders a picture into an image surface, and OnDraw copies that surface to the
 * window whenever GTK asks. As the window manager does not handle these popups, a filter on the
 * root window watches for stacking changes and queues one idle pass that puts the shown shadows
 * back in place.
 */
#include "platform/ui/gtk/gtk_shadow.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/ui/gtk/cairo_painter.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/gtk/image_cache.h"
#include "platform/ui/ui_log.h"

namespace platform::ui::gtk {
namespace {

// Owned through g_shadows; the draw handler holds a bare pointer to it, so the handler must be
// disconnected before the record is deleted.
struct Shadow {
  WindowHandle owner = 0;
  GtkWidget* window = nullptr;
  cairo_surface_t* picture = nullptr;  // null: drawn fully transparent
  bool shown = false;
};

std::map<WindowHandle, Shadow*> g_shadows;
// Nonzero while a RestackAll is queued, so a burst of root events leads to one pass.
guint g_restack_source = 0;
bool g_watching_root = false;

Display* XDisplayOrNull() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

unsigned long XidOf(const Shadow& s) {
  GdkWindow* gw = gtk_widget_get_window(s.window);
  return gw ? gdk_x11_window_get_xid(gw) : 0;
}

// The child of the root that holds `w` (the window manager's frame, or `w`).
::Window TopLevelOf(Display* x, ::Window w) {
  // For a client inside a window manager's frame, the first step finds the frame as parent, the
  // second finds the root above the frame, and the frame is returned. A failed query gives 0,
  // which Restack skips; the depth limit bounds the number of round trips.
  const ::Window root = DefaultRootWindow(x);
  for (int depth = 0; w && depth < 16; ++depth) {
    ::Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x, w, &r, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  return w;
}

// Puts the shadow just above its owner's top-level in the root's stacking.
void Restack(const Shadow& s) {
  Display* x = XDisplayOrNull();
  const unsigned long self = XidOf(s), owner = NativeXWindow(s.owner);
  if (!x || !s.shown || !self || !owner) return;
  GdkDisplay* d = gdk_display_get_default();
  // X errors arrive asynchronously, and GDK's default handling of an untrapped one ends the
  // program.
  gdk_x11_display_error_trap_push(d);  // the owner may go meanwhile
  // X accepts a sibling only if both windows share a parent. The shadow is a direct child of the
  // root, so the owner's frame has to be named, not the owner itself.
  const ::Window sibling = TopLevelOf(x, owner);
  if (sibling && sibling != self) {
    XWindowChanges c{};
    c.sibling = sibling;
    c.stack_mode = Above;
    XConfigureWindow(x, self, CWSibling | CWStackMode, &c);
  }
  gdk_x11_display_error_trap_pop_ignored(d);
}

gboolean RestackAll(gpointer) {
  // Cleared first so that a later event can queue the next pass; the source removes itself on
  // return.
  g_restack_source = 0;
  for (auto& s : g_shadows) Restack(*s.second);
  return G_SOURCE_REMOVE;
}

bool IsOurs(unsigned long xid) {
  for (auto& s : g_shadows)
    if (XidOf(*s.second) == xid) return true;
  return false;
}

// A window of the root's was restacked, mapped or reparented (the window
// manager framing an owner): the shadows go above their owners again, once
// the events of this turn are in. Our own restacks are no cause.
GdkFilterReturn OnRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* e = static_cast<XEvent*>(xevent);
  unsigned long child = 0;
  if (e->type == ConfigureNotify) child = e->xconfigure.window;
  else if (e->type == MapNotify) child = e->xmap.window;
  else if (e->type == ReparentNotify) child = e->xreparent.window;
  else return GDK_FILTER_CONTINUE;
  // Moving a shadow in the stack raises a ConfigureNotify for the shadow itself; without the
  // IsOurs check every pass would queue another one.
  if (g_shadows.empty() || IsOurs(child) || g_restack_source) return GDK_FILTER_CONTINUE;
  g_restack_source = g_idle_add(RestackAll, nullptr);
  return GDK_FILTER_CONTINUE;
}

void WatchRoot() {
  if (g_watching_root) return;
  GdkWindow* root = gdk_get_default_root_window();
  // Adds to the events already selected on the root, so what other code selected there through GDK
  // keeps arriving. The filter is added once and stays when the last shadow goes.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root, OnRootEvent, nullptr);
  g_watching_root = true;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* s = static_cast<Shadow*>(data);
  // SOURCE replaces the pixels, alpha included; with the default OVER, painting transparent would
  // leave the old content standing. Parts of the window beyond the picture come out transparent as
  // well.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (s->picture) cairo_set_source_surface(cr, s->picture, 0, 0);
  else cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

Shadow* Find(WindowHandle window) {
  auto it = g_shadows.find(window);
  return it == g_shadows.end() ? nullptr : it->second;
}

}  // namespace

bool ScreenIsComposited() {
  Display* x = XDisplayOrNull();
  GdkScreen* screen = gdk_screen_get_default();
  if (!x || !screen || !gdk_screen_get_rgba_visual(screen)) return false;
  char name[32];
  // A compositing manager announces itself by owning this selection, _NET_WM_CM_S0 for screen 0.
  // With no owner, alpha would not be blended.
  snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name, False)) != None;
}

bool MakeShadowWindow(WindowHandle window, WindowHandle owner, const Rect& rect) {
  if (!ScreenIsComposited()) return false;
  WatchRoot();
  auto* s = new Shadow;
  s->owner = owner;
  // A popup window is override-redirect: the window manager never sees it.
  s->window = gtk_window_new(GTK_WINDOW_POPUP);
  // This extra reference keeps the widget's memory valid past gtk_widget_destroy, until
  // DropShadowWindow releases it.
  g_object_ref_sink(s->window);
  // The visual has to be set before the window is realized, as an X window's visual is fixed at
  // creation.
  gtk_widget_set_visual(s->window, gdk_screen_get_rgba_visual(gdk_screen_get_default()));
  gtk_widget_set_app_paintable(s->window, TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(s->window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(s->window), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(s->window), TRUE);
  // An empty region means no input area at all; passing null instead would remove the shape and
  // let the window take clicks.
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(s->window, none);  // clicks pass through
  cairo_region_destroy(none);
  g_signal_connect(s->window, "draw", G_CALLBACK(OnDraw), s);
  // Must come before SetShadowRect, which finds the record through this map.
  g_shadows[window] = s;
  SetShadowRect(window, rect);
  return true;
}

void DropShadowWindow(WindowHandle window) {
  Shadow* s = Find(window);
  if (!s) return;
  g_shadows.erase(window);
  g_signal_handlers_disconnect_by_data(s->window, s);
  gtk_widget_destroy(s->window);
  g_object_unref(s->window);
  if (s->picture) cairo_surface_destroy(s->picture);
  delete s;
}

bool IsShadowWindow(WindowHandle window) { return Find(window) != nullptr; }

void SetShadowRect(WindowHandle window, const Rect& rect) {
  Shadow* s = Find(window);
  if (!s) return;
  gtk_window_move(GTK_WINDOW(s->window), rect.left, rect.top);
  // GTK requires a size of at least 1x1, so an empty or inverted rectangle becomes one pixel.
  gtk_window_resize(GTK_WINDOW(s->window), std::max(1, rect.Width()), std::max(1, rect.Height()));
}

void SetShadowShown(WindowHandle window, bool shown) {
  Shadow* s = Find(window);
  if (!s || s->shown == shown) return;
  // Restack ignores a shadow that is not marked shown or has no X window yet, so the flag is set
  // and the widget shown before it is called.
  s->shown = shown;
  if (!shown) {
    gtk_widget_hide(s->window);
    return;
  }
  gtk_widget_show(s->window);
  Restack(*s);
}

unsigned long ShadowXWindow(WindowHandle window) {
  Shadow* s = Find(window);
  return s ? XidOf(*s) : 0;
}

size_t ShadowWindowCount() { return g_shadows.size(); }

bool GtkShadowSurface::Paint(WindowHandle window, const ShadowPicture& picture) {
  Shadow* s = Find(window);
  if (!s || picture.size.cx <= 0 || picture.size.cy <= 0) return false;
  ImageSpec image;
  image.file = picture.image_path;
  image.corner = picture.corner;
  // Checked before anything is drawn, so a failed load leaves the previous picture in use.
  if (!images_->Get("", image.file)) return false;  // the cache logged why
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.size.cx, picture.size.cy);
  cairo_t* cr = cairo_create(out);
  CairoPainter painter(cr, images_, nullptr, "");
  painter.DrawImage(Rect{0, 0, picture.size.cx, picture.size.cy}, image);
  // The middle stays empty: the owner shows through.
  const Rect& c = picture.corner;
  // A 100x80 picture with corner insets of 10 on each side has an 80x60 middle at (10, 10)
  // cleared. When the insets meet or overlap, nothing is cleared.
  const int mid_w = picture.size.cx - c.left - c.right, mid_h = picture.size.cy - c.top - c.bottom;
  if (mid_w > 0 && mid_h > 0) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, c.left, c.top, mid_w, mid_h);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // The record owns one surface at a time: the old one is released only once its replacement is
  // finished, and the queued redraw brings the new one to the screen.
  if (s->picture) cairo_surface_destroy(s->picture);
  s->picture = out;
  gtk_widget_queue_draw(s->window);
  return true;
}

}  // namespace platform::ui::gtk

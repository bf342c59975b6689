/*
 * Shows the UI-thread framework's windows with GTK. A window begins as a record whose handle then
 * keys a WindowHost, a shadow window or nothing more, and later native calls go to whichever
 * exists under that handle. The loop pump calls back into SyncAll, which brings native widgets in
 * line and queues new frames. One backend object is made on first request and serves the whole
 * process; the free functions below it reach windows through that object and give empty answers
 * while there is none. Windows must be created on the thread that constructed the backend.
 */
#include "platform/ui/gtk/gtk_backend.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/gtk/gtk_automation.h"
#include "platform/ui/gtk/gtk_drops.h"
#include "platform/ui/gtk/gtk_loop.h"
#include "platform/ui/gtk/gtk_services.h"
#include "platform/ui/gtk/gtk_shadow.h"
#include "platform/ui/gtk/gtk_window_host.h"
#include "platform/ui/gtk/image_cache.h"
#include "platform/ui/gtk/pango_text.h"
#include "platform/ui/loop.h"
#include "platform/ui/shadow_surface.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/ui_log.h"
#include "platform/uithread/headless_windows.h"

namespace platform::ui::gtk {
namespace {

platform::Rect ToRecord(const Rect& r) { return platform::Rect{r.left, r.top, r.right, r.bottom}; }

// Windows keep their message path in the UI-thread framework's records (so
// sends, posts and SendMessageTimeout reach them from any thread); GTK shows them.
class GtkBackend : public Backend {
 public:
  // The pump keeps a callback into this object and the shadow surface keeps the address of
  // images_, so both depend on the backend staying alive.
  GtkBackend() : records_(&DefaultHeadlessWindows()), pump_([this] { SyncAll(); }), shadows_(&images_) {
    // CreateNativeWindow compares its caller with this thread and refuses others.
    gtk_thread_ = std::this_thread::get_id();
    const Rect screen = ScreenRect();
    // The records learn the screen size and work area only here, so they hold what was true when
    // the backend was made.
    records_->SetScreenSize(screen.Width(), screen.Height());
    records_->SetWorkArea(ToRecord(WorkArea()));
    if (GdkScreen* screen = gdk_screen_get_default()) layouts_.SetFontOptions(gdk_screen_get_font_options(screen));
    // These calls hand out addresses of members, which stay valid because the backend is never
    // deleted.
    InstallMeasurer(&measurer_);
    InstallLoopPump(&pump_);
    InstallServiceHosts();
    InstallShadowSurface(&shadows_);
    RegisterAutomationCommands();
  }

  std::string Name() const override { return "gtk"; }

  WindowHandle CreateNativeWindow(const NativeWindowSpec& params, WindowProcedure procedure) override {
    if (std::this_thread::get_id() != gtk_thread_) {
      Log(LogLevel::kError, "a window was asked for on a thread that is not the GTK thread");
      return 0;
    }
    // The record comes first because its handle is the key for the host and the shadow; when no
    // record is made, nothing of GTK has been created yet.
    const WindowHandle h = records_->CreateWindow(ToRecord(params.rect), std::move(procedure));
    if (!h) return 0;
    // A window that only serves messages (the automation socket's) needs no
    // GTK window; a shadow gets one of its own, and none without a compositor.
    if (params.style & WindowStyle::kTransparent) {
      // The transparent style is tested before the message-only one, so a window with both styles
      // takes this branch.
      MakeShadowWindow(h, params.owner, params.rect);
    } else if (!(params.style & WindowStyle::kMessageOnly)) {
      // The map holds a plain pointer, and DestroyNativeWindow is where it is given up.
      hosts_[h] = new WindowHost(h, params, &images_, &layouts_);
      EnableFileDrops(hosts_[h]->toplevel(), h);
    }
    return h;
  }

  void DestroyNativeWindow(WindowHandle window) override {
    auto it = hosts_.find(window);
    if (it != hosts_.end()) {
      WindowHost* host = it->second;
      // The entry goes before the host is released, so anything that looks the window up during
      // the teardown gets null instead of a dying host. The host is handed to HandlerScope rather
      // than deleted here, since the call may come from inside one of its own handlers.
      hosts_.erase(it);
      HandlerScope::Release(host);
    }
    DropShadowWindow(window);
    records_->DestroyWindow(window);
  }

  void SetNativeRect(WindowHandle window, const Rect& rect) override {
    // The record is updated for every kind of window; the host and shadow calls after it matter
    // only to a window that has one.
    records_->SetWindowRect(window, ToRecord(rect));
    if (WindowHost* h = Host(window)) h->SetRect(rect);
    SetShadowRect(window, rect);
  }
  void SetNativeShown(WindowHandle window, bool shown, bool) override {
    if (WindowHost* h = Host(window)) h->SetShown(shown);
    SetShadowShown(window, shown);
  }
  void SetNativeText(WindowHandle window, const std::wstring& text) override {
    if (WindowHost* h = Host(window)) h->SetTitle(platform::WideToUtf8(text));
  }
  void SetNativeMinimized(WindowHandle window, bool minimized) override {
    if (WindowHost* h = Host(window)) h->SetMinimized(minimized);
  }
  void SetNativeStyle(WindowHandle window, uint32_t style) override {
    if (WindowHost* h = Host(window)) h->SetStyle(style);
  }
  void Invalidate(WindowHandle window) override {
    if (WindowHost* h = Host(window)) h->QueueFrame();
  }

  bool NativeEditState(WindowHandle window, uint64_t control_id, std::string* utf8, int* sel_start,
                       int* sel_end) override {
    // The namespace qualifier is needed: without it the name would resolve to this method, which
    // would then call itself without end.
    return gtk::NativeEditState(window, control_id, utf8, sel_start, sel_end);
  }
  Rect ScreenRect() override {
    GdkScreen* s = gdk_screen_get_default();
    // GDK marks the whole-screen size calls as deprecated; the macros silence the warning for this
    // statement only.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const int w = s ? gdk_screen_get_width(s) : 0, hgt = s ? gdk_screen_get_height(s) : 0;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return Rect{0, 0, w, hgt};
  }
  Rect WorkArea() override {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    // A display may name no primary monitor; the first one stands in then, and without any monitor
    // the whole screen is the work area.
    if (!m && d) m = gdk_display_get_monitor(d, 0);
    if (!m) return ScreenRect();
    GdkRectangle r;
    gdk_monitor_get_workarea(m, &r);
    // GDK gives a position and a size, while Rect wants edges: x 0, y 27, 1920 by 1053 becomes 0,
    // 27, 1920, 1080.
    return Rect{r.x, r.y, r.x + r.width, r.y + r.height};
  }
  Point CursorPos() override {
    Point p;
    GdkDisplay* d = gdk_display_get_default();
    GdkDevice* pointer = d ? gdk_seat_get_pointer(gdk_display_get_default_seat(d)) : nullptr;
    // Without a display or pointer device the point keeps its default value.
    if (pointer) gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
    return p;
  }
  const TextMeasurer& Measurer() override { return measurer_; }

  WindowHost* Host(WindowHandle window) {
    auto it = hosts_.find(window);
    return it == hosts_.end() ? nullptr : it->second;
  }
  bool Iterate(int ms) { return pump_.Iterate(ms); }
  // Hosts that have left the map but are still pending in HandlerScope count as live, and so do
  // shadow windows, which have no entry in hosts_.
  size_t HostCount() const { return hosts_.size() + HandlerScope::Pending() + ShadowWindowCount(); }
  size_t NativeCount() const {
    size_t n = 0;
    for (auto& h : hosts_) n += h.second->NativeCount();
    return n;
  }

  // After the queue was served: native widgets follow their controls and
  // the windows draw again.
  void SyncAll() {
    HandlerScope scope;
    // The handles are copied first because syncing a host may create or destroy windows and so
    // change the map under the loop. Each handle is then looked up again, and a window that has
    // gone meanwhile is skipped.
    std::vector<WindowHandle> handles;
    for (auto& h : hosts_) handles.push_back(h.first);
    for (WindowHandle w : handles) {
      WindowHost* h = Host(w);
      if (!h || h->detached()) continue;
      // Native widgets are synced before the frame is queued, so the frame is drawn with them
      // already in place.
      h->SyncNatives();
      h->QueueFrame();
    }
  }

 private:
  HeadlessWindows* const records_;
  std::thread::id gtk_thread_;
  // Message-only and shadow windows have no entry here, which is why callers of Host must expect
  // null.
  std::map<WindowHandle, WindowHost*> hosts_;
  ImageCache images_;
  LayoutCache layouts_;
  PangoMeasurer measurer_;
  GlibPump pump_;
  GtkShadowSurface shadows_;
};

GtkBackend* g_backend = nullptr;  // made once, on the GTK thread, kept for the process

// A repeated call returns the same backend. A failed one leaves g_backend null, so a later call
// tries again; error may be null.
Backend* MakeBackend(std::string* error) {
  if (g_backend) return g_backend;
  // Windows are placed, docked and found under the pointer by absolute
  // position, which only X11 gives clients (on Wayland: XWayland).
  gdk_set_allowed_backends("x11");
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (error) *error = "no X display (DISPLAY is not set)";
    return nullptr;
  }
  // Unlike gtk_init, this reports failure instead of ending the process. It must succeed before
  // the constructor runs, which reads the default screen and monitor.
  if (!gtk_init_check(nullptr, nullptr)) {
    if (error) *error = std::string("the X display ") + display + " cannot be opened";
    return nullptr;
  }
  g_backend = new GtkBackend();
  return g_backend;
}

WindowHost* HostOf(WindowHandle window) { return g_backend ? g_backend->Host(window) : nullptr; }

}  // namespace

void Register() { RegisterGtkBackend(MakeBackend); }

WindowHost* FindWindowHost(WindowHandle window) { return HostOf(window); }

size_t LiveWindowCount() { return g_backend ? g_backend->HostCount() : 0; }
size_t LiveNativeWidgetCount() { return g_backend ? g_backend->NativeCount() : 0; }

unsigned long NativeXWindow(WindowHandle window) {
  WindowHost* h = HostOf(window);
  // A top-level has no GdkWindow until it is realised. In that case, and for a window without a
  // host, the answer comes from the shadow windows.
  GdkWindow* gw = h ? gtk_widget_get_window(h->toplevel()) : nullptr;
  return gw ? gdk_x11_window_get_xid(gw) : ShadowXWindow(window);
}

bool NativeChildRect(WindowHandle window, uint64_t control_id, Rect* rect) {
  WindowHost* h = HostOf(window);
  GtkWidget* w = h ? h->NativeFor(control_id) : nullptr;
  // On failure the caller's rectangle is left untouched.
  if (!w || !gtk_widget_get_visible(w)) return false;
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  *rect = Rect{a.x, a.y, a.x + a.width, a.y + a.height};
  return true;
}

bool NativeEditState(WindowHandle window, uint64_t control_id, std::string* utf8, int* sel_start, int* sel_end) {
  WindowHost* h = HostOf(window);
  return h && h->NativeState(control_id, utf8, sel_start, sel_end);
}

int NativePictureCount(WindowHandle window, uint64_t control_id) {
  WindowHost* h = HostOf(window);
  return h ? h->NativePictureCount(control_id) : -1;
}

void PutImeCommit(WindowHandle window, const std::string& utf8) {
  HandlerScope scope;
  // The signal runs its handlers before the call returns, so the commit has been delivered to them
  // by then.
  if (WindowHost* h = HostOf(window)) g_signal_emit_by_name(h->InputMethod(), "commit", utf8.c_str());
}

std::string PointerShape(WindowHandle window) {
  WindowHost* h = HostOf(window);
  return h ? h->PointerShape() : std::string();
}

std::vector<FrameText> LastFrameTexts(WindowHandle window) {
  std::vector<FrameText> out;
  if (WindowHost* h = HostOf(window))
    for (const DrawnText& t : h->LastFrameTexts()) out.push_back(FrameText{t.rect, t.text, t.unknown_glyphs});
  return out;
}

// Loops until the window is settled, mapped and freshly drawn, or the deadline passes, then copies
// its pixels. The error codes are set through fail, which accepts a null error.
bool Screenshot(WindowHandle window, const std::string& png_path, std::string* error, int limit_ms) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  WindowHost* h = HostOf(window);
  Window* w = Window::FromHandle(window);
  if (!h || !w) return fail("no_window");
  if (!w->IsVisible() || w->IsIconic()) return fail("not_shown");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  // Goes to zero or below once the deadline has passed, which the loop tests before each turn.
  auto left = [&] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
  };
  // Settled (no post, notification or relayout waits), mapped, and a frame
  // drawn after the last change; each wait is one bounded loop turn.
  for (;;) {
    if (left() <= 0) return fail("timeout");
    Settle(std::min(left(), 2000));
    // Settling runs handlers that may destroy the window, so both the host and the Window are
    // looked up again before they are used.
    h = HostOf(window);
    if (!h || !Window::FromHandle(window)) return fail("no_window");
    // A ready time of zero means that UI work is due right now, so the loop takes another turn.
    if (h->IsMapped() && h->FrameIsCurrent() && UiThreadReadyIn() != 0) break;
    // The wait is kept between 1 and 50 ms: with 20 ms left it is 20, with 400 left it is 50, and
    // with none left it is still 1.
    g_backend->Iterate(std::max(1, std::min(left(), 50)));
  }
  GdkDisplay* d = gdk_display_get_default();
  // Waits until the X server has handled the requests sent so far, so the drawn frame is there
  // when the pixels are read.
  gdk_display_sync(d);
  GdkWindow* gw = gtk_widget_get_window(h->toplevel());
  const Rect r = w->GetWindowRect();
  // From the X server (not by drawing the widgets again), so a misplaced
  // native child or an unmapped window shows as the user would see it.
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gw, 0, 0, r.Width(), r.Height());
  if (!pixels) return fail("the X server gave no pixels");
  GError* err = nullptr;
  const bool ok = gdk_pixbuf_save(pixels, png_path.c_str(), "png", &err, nullptr);
  g_object_unref(pixels);
  if (!ok) {
    // err is null when the save failed without details, hence the fixed text.
    if (error) *error = err ? err->message : "the picture cannot be written";
    if (err) g_error_free(err);
    return false;
  }
  return true;
}

void PutSmoothScroll(WindowHandle window, int x, int y, double dy) {
  WindowHost* h = HostOf(window);
  if (!h) return;
  GtkWidget* top = h->toplevel();
  // Relies on the host's widget tree: the top-level holds one container, whose first child is the
  // drawing widget that receives the event.
  GtkWidget* area = gtk_bin_get_child(GTK_BIN(top));
  GList* kids = gtk_container_get_children(GTK_CONTAINER(area));
  GtkWidget* drawing = kids ? GTK_WIDGET(kids->data) : nullptr;
  // Only the list belongs to the caller; the widgets in it stay owned by their container.
  g_list_free(kids);
  if (!drawing) return;
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  // gdk_event_free drops a reference on the event's window, so one is taken here to balance it.
  e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(drawing)));
  e->scroll.direction = GDK_SCROLL_SMOOTH;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  e->scroll.x = x;
  e->scroll.y = y;
  // Root coordinates are the top-level's origin plus the client point: origin 100, 50 and point
  // 10, 20 give 110, 70.
  e->scroll.x_root = ox + x;
  e->scroll.y_root = oy + y;
  e->scroll.delta_y = dy;
  e->scroll.time = GDK_CURRENT_TIME;
  GdkDisplay* d = gdk_display_get_default();
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(d)));
  // GDK queues a copy, so this event is still ours to free.
  gdk_event_put(e);
  gdk_event_free(e);
}

}  // namespace platform::ui::gtk

/*
 * Holds the pointer and keyboard for one window through the default GDK seat. Grab records the
 * wanted window and tries at once; if the window can't be grabbed yet, a timer repeats TryGrab
 * until it succeeds, the window is gone or the tries run out. `wanted_` is the request and
 * `grabbed_` the result, and a release acts only on the one that names its window.
 */
#include "platform/ui/gtk/gtk_input_grab.h"

#include <gtk/gtk.h>

#include "platform/ui/gtk/gtk_window_host.h"
#include "platform/ui/ui_log.h"

namespace platform::ui::gtk {
namespace {

constexpr guint kRetryMs = 20;
constexpr int kMaxTries = 100;

GdkSeat* Seat() {
  GdkDisplay* d = gdk_display_get_default();
  return d ? gdk_display_get_default_seat(d) : nullptr;
}

}  // namespace

GtkInputGrabHost::~GtkInputGrabHost() { StopRetry(); }

void GtkInputGrabHost::StopRetry() {
  if (retry_source_) g_source_remove(retry_source_);
  retry_source_ = 0;
}

bool GtkInputGrabHost::Grab(WindowHandle window, bool grab) {
  if (!grab) {
    if (wanted_ == window) {
      wanted_ = 0;
      StopRetry();
    }
    if (grabbed_ == window) {
      grabbed_ = 0;
      if (GdkSeat* seat = Seat()) gdk_seat_ungrab(seat);
    }
    return true;
  }
  if (!FindWindowHost(window)) return false;
  wanted_ = window;
  tries_ = 0;
  StopRetry();
  if (!TryGrab() && wanted_) retry_source_ = g_timeout_add(kRetryMs, OnRetry, this);
  // True may also mean that the grab is still pending on the timer.
  return wanted_ != 0;
}

bool GtkInputGrabHost::TryGrab() {
  WindowHost* host = FindWindowHost(wanted_);
  GdkSeat* seat = Seat();
  if (!host || !seat) {
    // A missing window or seat ends the request, while the false returns below leave `wanted_` set
    // so that the timer tries again.
    wanted_ = 0;
    return false;
  }
  GdkWindow* gw = gtk_widget_get_window(host->toplevel());
  if (!gw || !gdk_window_is_viewable(gw)) return false;
  const GdkGrabStatus status = gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr, nullptr,
                                             nullptr);
  if (status != GDK_GRAB_SUCCESS) return false;
  grabbed_ = wanted_;
  return true;
}

gboolean GtkInputGrabHost::OnRetry(gpointer self) {
  auto* h = static_cast<GtkInputGrabHost*>(self);
  if (!h->wanted_ || h->TryGrab()) {
    // The source ends with this return, so its id is cleared; StopRetry must not remove an id that
    // is no longer ours.
    h->retry_source_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (++h->tries_ >= kMaxTries) {
    Log(LogLevel::kWarning, "input grab: the window never became viewable or another client holds the pointer");
    h->wanted_ = 0;
    h->retry_source_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace platform::ui::gtk

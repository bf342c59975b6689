/*
 * Hooks the toolkit's UI thread queue into GLib's main loop as a custom source, and runs single
 * loop steps with an optional time limit.
 */
#include "platform/ui/gtk/gtk_loop.h"

#include <glib.h>

#include <climits>

namespace platform::ui::gtk {

// `base` must stay first: GLib allocates the block, and the callbacks cast between GSource and
// Source.
struct GlibPump::Source {
  GSource base;
  gpointer fd_tag;
  std::function<void()>* after_serve;
};

namespace {

// A negative ready time means nothing is scheduled, so GLib may wait without limit; longer times
// are capped to fit a gint.
gboolean Prepare(GSource*, gint* timeout) {
  const int64_t ready = UiThreadReadyIn();
  *timeout = ready < 0 ? -1 : static_cast<gint>(ready > INT_MAX ? INT_MAX : ready);
  return ready == 0;
}

gboolean Check(GSource* base) {
  auto* s = reinterpret_cast<GlibPump::Source*>(base);
  if (g_source_query_unix_fd(base, s->fd_tag) & G_IO_IN) return TRUE;
  return UiThreadReadyIn() == 0;
}

gboolean DispatchSource(GSource* base, GSourceFunc, gpointer) {
  auto* s = reinterpret_cast<GlibPump::Source*>(base);
  // Checked after serving, since the served work may have destroyed the pump and cleared the
  // pointer.
  if (ServeUiThread() && s->after_serve && *s->after_serve) (*s->after_serve)();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_funcs = {Prepare, Check, DispatchSource, nullptr, nullptr, nullptr};

}  // namespace

GlibPump::GlibPump(std::function<void()> after_serve) {
  source_ = reinterpret_cast<Source*>(g_source_new(&g_funcs, sizeof(Source)));
  // GLib hands out raw zeroed memory and runs no constructors, so the function lives on the heap
  // and the destructor deletes it.
  source_->after_serve = new std::function<void()>(std::move(after_serve));
  source_->fd_tag = g_source_add_unix_fd(&source_->base, UiThreadWakeFd(), G_IO_IN);
  g_source_set_can_recurse(&source_->base, TRUE);
  g_source_set_name(&source_->base, "ui-thread queue");
  g_source_attach(&source_->base, g_main_context_default());
}

GlibPump::~GlibPump() {
  g_source_destroy(&source_->base);
  delete source_->after_serve;
  source_->after_serve = nullptr;
  g_source_unref(&source_->base);
}

// Zero polls, a positive value waits at most that many milliseconds, and a negative one waits
// until something runs.
bool GlibPump::Iterate(int timeout_ms) {
  GMainContext* ctx = g_main_context_default();
  if (timeout_ms == 0) return g_main_context_iteration(ctx, FALSE);
  // A bounded wait: a timeout source wakes the blocking iteration.
  struct Fired {
    bool fired = false;
  };
  Fired fired;
  guint id = 0;
  if (timeout_ms > 0)
    id = g_timeout_add(static_cast<guint>(timeout_ms),
                       [](gpointer p) -> gboolean {
                         static_cast<Fired*>(p)->fired = true;
                         return G_SOURCE_REMOVE;
                       },
                       &fired);
  const bool ran = g_main_context_iteration(ctx, TRUE);
  // A fired timeout has already removed itself; one still pending must go, as it points to the
  // local `fired`.
  if (id && !fired.fired) g_source_remove(id);
  return ran && !fired.fired;
}

}  // namespace platform::ui::gtk

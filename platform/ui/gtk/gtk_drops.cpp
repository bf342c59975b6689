/*
 * Turns GTK's drag signals on a top-level window into enter, over, leave and drop calls for that
 * window's drop target. The handlers share one DragState per window. The first motion asks for the
 * file list and the drag is refused until OnData has it; later motions report the target's effect
 * back to the source. A drop asks for the data once more, and OnData then delivers the drop and
 * finishes the drag. Leaves are put off to an idle callback, which a following motion or drop
 * cancels.
 */
#include "platform/ui/gtk/gtk_drops.h"

#include <string>
#include <vector>

#include "platform/ui/drop_target.h"
#include "platform/ui/gtk/gtk_clipboard.h"
#include "platform/ui/gtk/gtk_native.h"
#include "platform/ui/messages.h"

namespace platform::ui::gtk {
namespace {

// One window's drag as it goes: the files arrive once per drag, asked for on
// its first motion; GTK gives leave before drop, so a leave waits for a turn
// of the loop in which no drop came.
struct DragState {
  WindowHandle window = 0;
  GdkDragContext* context = nullptr;  // the drag the files belong to (not referenced)
  bool asked = false, have = false, dropping = false, entered = false;
  std::vector<std::string> files;
  Point point;
  guint leave_source = 0;
};

GdkAtom UriList() { return gdk_atom_intern_static_string("text/uri-list"); }

// Drag coordinates are relative to the widget, so the window's origin is added: origin (100, 50)
// and point (10, 20) give (110, 70).
Point ScreenPoint(GtkWidget* w, gint x, gint y) {
  int ox = 0, oy = 0;
  if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_get_origin(gw, &ox, &oy);
  return Point{ox + x, oy + y};
}

// The drag signals carry no modifier state, so the keys held right now are read from the drag's
// device.
uint32_t Keys(GdkDragContext* ctx) {
  GdkDevice* device = gdk_drag_context_get_device(ctx);
  GdkWindow* root = gdk_get_default_root_window();
  GdkModifierType mods = static_cast<GdkModifierType>(0);
  if (device && root) gdk_window_get_device_position(root, device, nullptr, nullptr, &mods);
  uint32_t k = 0;
  if (mods & GDK_SHIFT_MASK) k |= kModShift;
  if (mods & GDK_CONTROL_MASK) k |= kModControl;
  if (mods & GDK_MOD1_MASK) k |= kModAlt;
  return k;
}

// Picks one action that both the target's effect and the source allow, trying copy, then move,
// then link. A target that takes copy or move, with a source offering move or link, gives move; 0
// means refused.
GdkDragAction Action(uint32_t effect, GdkDragContext* ctx) {
  const GdkDragAction offered = gdk_drag_context_get_actions(ctx);
  if ((effect & DropEffect::kCopy) && (offered & GDK_ACTION_COPY)) return GDK_ACTION_COPY;
  if ((effect & DropEffect::kMove) && (offered & GDK_ACTION_MOVE)) return GDK_ACTION_MOVE;
  if ((effect & DropEffect::kLink) && (offered & GDK_ACTION_LINK)) return GDK_ACTION_LINK;
  return static_cast<GdkDragAction>(0);
}

// Clears all that belongs to one drag but keeps the window, since the state serves every later
// drag on it. The pending leave is removed first, or its id would be lost while the callback could
// still run.
void Reset(DragState* s) {
  if (s->leave_source) g_source_remove(s->leave_source);
  const WindowHandle w = s->window;
  *s = DragState();
  s->window = w;
}

void Enter(DragState* s, GdkDragContext* ctx) {
  // A different context means a new drag, so the old one's files and flags must not carry over.
  if (s->context == ctx) return;
  Reset(s);
  s->context = ctx;
}

// The drag is over the window (again) at (x, y): a leave waiting for the
// next turn is called off.
void Arrive(DragState* s, GdkDragContext* ctx, GtkWidget* w, gint x, gint y) {
  Enter(s, ctx);
  if (s->leave_source) {
    g_source_remove(s->leave_source);
    s->leave_source = 0;
  }
  s->point = ScreenPoint(w, x, y);
}

gboolean OnMotion(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  Arrive(s, ctx, w, x, y);
  if (!s->have) {
    if (!s->asked) gtk_drag_get_data(w, ctx, UriList(), time);
    s->asked = true;
    // The data comes later through OnData, so the drag is refused for now; TRUE keeps further
    // motions coming here.
    gdk_drag_status(ctx, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  const uint32_t effect = DeliverDrag(s->window, s->entered ? DragPhase::kOver : DragPhase::kEnter, s->files,
                                      s->point, Keys(ctx));
  s->entered = true;
  gdk_drag_status(ctx, Action(effect, ctx), time);
  return TRUE;
}

gboolean LeaveLater(gpointer data) {
  auto* s = static_cast<DragState*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first; otherwise Reset would
  // try to remove the source that is running.
  s->leave_source = 0;
  if (s->entered && !s->dropping) DeliverDrag(s->window, DragPhase::kLeave, s->files, s->point, 0);
  // While a drop waits for its data, the state must survive until OnData has finished it.
  if (!s->dropping) Reset(s);
  return G_SOURCE_REMOVE;
}

void OnLeave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  if (!s->leave_source) s->leave_source = g_idle_add(LeaveLater, s);
}

gboolean OnDrop(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  Arrive(s, ctx, w, x, y);
  s->dropping = true;
  gtk_drag_get_data(w, ctx, UriList(), time);
  return TRUE;
}

void OnData(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint, guint time, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  // Late data for an earlier drag must not overwrite the files of the current one.
  if (ctx != s->context) return;
  const gint n = gtk_selection_data_get_length(sel);
  const guchar* bytes = gtk_selection_data_get_data(sel);
  s->files = n > 0 && bytes ? PathsOfUriList(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n)))
                            : std::vector<std::string>();
  s->have = true;
  if (s->dropping) {
    const uint32_t effect = s->files.empty() ? DropEffect::kNone
                                             : DeliverDrag(s->window, DragPhase::kDrop, s->files, s->point, Keys(ctx));
    const GdkDragAction action = Action(effect, ctx);
    // The third argument asks the source to delete its original, which is right only for a move.
    gtk_drag_finish(ctx, action != 0, action == GDK_ACTION_MOVE, time);
    Reset(s);
    return;
  }
  if (s->files.empty()) return;  // nothing of ours to drop: the drag is refused on every motion
  const uint32_t effect = DeliverDrag(s->window, DragPhase::kEnter, s->files, s->point, Keys(ctx));
  s->entered = true;
  gdk_drag_status(ctx, Action(effect, ctx), time);
}

}  // namespace

void EnableFileDrops(GtkWidget* toplevel, WindowHandle window) {
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), GTK_TARGET_OTHER_APP, 0}};
  // With no default behaviours set, GTK leaves the replies to us: the handlers must send the drag
  // status, request the data and finish the drop themselves.
  gtk_drag_dest_set(toplevel, static_cast<GtkDestDefaults>(0), kTargets, 1,
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  auto* s = new DragState;
  s->window = window;
  g_signal_connect(toplevel, "drag-motion", G_CALLBACK(OnMotion), s);
  g_signal_connect(toplevel, "drag-leave", G_CALLBACK(OnLeave), s);
  g_signal_connect(toplevel, "drag-drop", G_CALLBACK(OnDrop), s);
  g_signal_connect(toplevel, "drag-data-received", G_CALLBACK(OnData), s);
  // The state goes with the window.
  g_object_set_data_full(G_OBJECT(toplevel), "orv-drag", s, [](gpointer p) {
    auto* st = static_cast<DragState*>(p);
    if (st->leave_source) g_source_remove(st->leave_source);
    delete st;
  });
}

}  // namespace platform::ui::gtk

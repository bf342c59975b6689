// The window's frame behaviour on GTK: size-box drags the toolkit drives
// (WM_GETMINMAXINFO once, then WM_SIZING before each step), the pointer's
// shape over edges and controls, and the round-corner shape of the X window.
#include <algorithm>

#include "platform/ui/gtk/gtk_window_host.h"
#include "platform/ui/messages.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/window_shape.h"

namespace platform::ui::gtk {

// Records the press point, the hit and the starting rectangle, then grabs the pointer. A caption
// drag changes no size, so it skips WM_GETMINMAXINFO and keeps the fresh limits.
void WindowHost::BeginDrag(GdkEventButton* e, int64_t hit, const Rect& start) {
  dragging_ = true;
  drag_hit_ = hit;
  drag_x0_ = e->x_root;
  drag_y0_ = e->y_root;
  drag_rect0_ = start;
  drag_limits_ = MinMaxInfo{};
  if (hit != kHitCaption &&
      !Send(WM_GETMINMAXINFO, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&drag_limits_)))) {
    // dragging_ was set before the message went out, so it must be taken back when Send gives
    // false; no grab has been made yet.
    dragging_ = false;
    return;
  }
  // The grab keeps the edge's shape while the pointer runs ahead of the window.
  GdkCursor* cursor = hit == kHitCaption ? nullptr : CursorFor(hit, PointerKind::kDefault);
  gdk_seat_grab(gdk_display_get_default_seat(gdk_display_get_default()), gtk_widget_get_window(area_),
                GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, cursor, reinterpret_cast<GdkEvent*>(e), nullptr, nullptr);
  if (cursor) g_object_unref(cursor);
  Send(WM_ENTERSIZEMOVE, 0, 0);
}

// The proposal starts from drag_rect0_, the rectangle at the press, so dx and dy count from the
// press and not from the last step. WM_SIZING gets the address of proposed, so the handler can
// change it before it is compared and applied.
void WindowHost::SizeStep(int dx, int dy) {
  Window* w = CoreWindow();
  if (!w) return;
  Rect proposed = ResizedRect(drag_rect0_, drag_hit_, dx, dy, drag_limits_);
  if (!Send(WM_SIZING, SizingEdge(drag_hit_), static_cast<int64_t>(reinterpret_cast<intptr_t>(&proposed)))) return;
  if (proposed == w->GetWindowRect()) return;
  w->SetWindowPos(ZOrder::kTop, proposed.left, proposed.top, proposed.Width(), proposed.Height(),
                  PosFlag::kNoZOrder | PosFlag::kNoActivate);
  AfterInput();
}

// An edge or corner hit decides before the control's shape does. The result is a new reference for
// the caller to release, or null for the plain arrow.
GdkCursor* WindowHost::CursorFor(int64_t hit, PointerKind shape) const {
  GdkCursorType type;
  switch (hit) {
    case kHitLeft: type = GDK_LEFT_SIDE; break;
    case kHitRight: type = GDK_RIGHT_SIDE; break;
    case kHitTop: type = GDK_TOP_SIDE; break;
    case kHitBottom: type = GDK_BOTTOM_SIDE; break;
    case kHitTopLeft: type = GDK_TOP_LEFT_CORNER; break;
    case kHitTopRight: type = GDK_TOP_RIGHT_CORNER; break;
    case kHitBottomLeft: type = GDK_BOTTOM_LEFT_CORNER; break;
    case kHitBottomRight: type = GDK_BOTTOM_RIGHT_CORNER; break;
    default:
      if (shape == PointerKind::kHand) type = GDK_HAND2;
      else if (shape == PointerKind::kIBeam) type = GDK_XTERM;
      else return nullptr;  // the arrow: the window system's own
  }
  return gdk_cursor_new_for_display(gtk_widget_get_display(window_), type);
}

// Away from the edges every hit is folded into kHitClient, so moving from caption to client under
// the same shape changes nothing and GDK is not called again for each motion.
void WindowHost::ShowPointerShape(int64_t hit, int x, int y) {
  PointerKind shape = PointerKind::kArrow;
  if (!IsSizeBoxHit(hit)) {
    if (SkinWindow* skin = Skin()) shape = CursorAt(skin->GetPaintManager(), x, y);
    hit = kHitClient;
  }
  if (hit == pointer_hit_ && shape == pointer_shape_) return;
  pointer_hit_ = hit;
  pointer_shape_ = shape;
  GdkWindow* gw = gtk_widget_get_window(area_);
  if (!gw) return;
  GdkCursor* cursor = CursorFor(hit, shape);
  gdk_window_set_cursor(gw, cursor);
  if (cursor) g_object_unref(cursor);
}

// Reads the cursor back from the GDK window rather than from pointer_shape_. No cursor means the
// arrow, matching the null that CursorFor returns for it.
std::string WindowHost::PointerShape() const {
  GdkWindow* gw = gtk_widget_get_window(area_);
  GdkCursor* c = gw ? gdk_window_get_cursor(gw) : nullptr;
  if (!c) return "arrow";
  switch (gdk_cursor_get_cursor_type(c)) {
    case GDK_HAND2: return "hand";
    case GDK_XTERM: return "ibeam";
    case GDK_LEFT_SIDE: return "left";
    case GDK_RIGHT_SIDE: return "right";
    case GDK_TOP_SIDE: return "top";
    case GDK_BOTTOM_SIDE: return "bottom";
    case GDK_TOP_LEFT_CORNER: return "top-left";
    case GDK_TOP_RIGHT_CORNER: return "top-right";
    case GDK_BOTTOM_LEFT_CORNER: return "bottom-left";
    case GDK_BOTTOM_RIGHT_CORNER: return "bottom-right";
    default: return "other";
  }
}

void WindowHost::ApplyShape() {
  Window* w = CoreWindow();
  auto* skin = dynamic_cast<SkinWindow*>(w);
  const Size round = skin ? skin->GetLayoutAttributes().round_corner : Size{};
  const std::vector<Rect> rows =
      w && !w->IsZoomed() ? RoundRectShape(Size{rect_.Width(), rect_.Height()}, round) : std::vector<Rect>{};
  // An empty Size stands for no shape. A rounded 400 by 300 window stores 400 by 300; once
  // maximised it wants the empty Size, so the shape is removed once and further calls return
  // early.
  const Size want = rows.empty() ? Size{} : Size{rect_.Width(), rect_.Height()};
  if (want == shaped_size_) return;
  shaped_size_ = want;
  if (rows.empty()) {
    gtk_widget_shape_combine_region(window_, nullptr);
    return;
  }
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rows) {
    // A row from 5, 0 to 395, 1 becomes a band at 5, 0 that is 390 wide and 1 high; the union of
    // the bands is the window's outline.
    const cairo_rectangle_int_t band{r.left, r.top, r.Width(), r.Height()};
    cairo_region_union_rectangle(region, &band);
  }
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

}  // namespace platform::ui::gtk

/*
 * Docks a window at a screen edge and slides it in and out, driven by the messages passed to
 * HandleMessage. Dragging sets the edge; a hit test on the docked window arms the hide check and
 * slides it in. Once the check finds the pointer gone, it disarms itself and slides the window
 * out, so the next hit test on the strip starts the round again. The timers share the edge, the
 * direction and the flags, and an edge of kNone ends a slide at its next step.
 */
#include "view/auto_hide_wnd_effect.h"

#include <algorithm>

#include "platform/ui/messages.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {

bool Contains(const pui::Rect& r, const pui::Point& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// One step of a slide: from `at` towards `target` by `step`, never past it.
int StepTowards(int at, int target, int step) {
  if (at < target) return std::min(at + step, target);
  return std::max(at - step, target);
}

}  // namespace

int CAutoHideWndEffect::TaskBarHeight(const pui::Rect& screen, const pui::Rect& work_area) {
  // A work area that ends at the screen's bottom reserves nothing and gives the default. With a
  // screen bottom of 1080, a work area down to 1032 gives 48, one down to 1080 gives 40.
  const bool reserved = work_area.bottom < screen.bottom && work_area.bottom > screen.top;
  return reserved ? screen.bottom - work_area.bottom : kDefaultTaskBarHeight;
}

int CAutoHideWndEffect::TaskBar() const { return TaskBarHeight(pui::GetScreenRect(), pui::GetWorkArea()); }

void CAutoHideWndEffect::Init(pui::Window* window) {
  window_ = window;
  // Read here, before a slide makes the window topmost; Free needs it to tell whether the window
  // was topmost from the start.
  saved_style_ = window ? window->GetStyle() : 0;
}

void CAutoHideWndEffect::HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) {
  if (!window_) return;
  switch (code) {
    case pui::WM_MOVING:
      if (lparam) OnMoving(reinterpret_cast<pui::Rect*>(lparam));
      break;
    case pui::WM_NCHITTEST:
      OnHitTest(lparam);
      break;
    case pui::WM_TIMER:
      if (wparam == kHideCheckTimer) OnHideCheck();
      else if (wparam == kSlideTimer) OnSlideStep();
      break;
    case pui::WM_SHOWWINDOW:
      OnShowWindow(wparam != 0);
      break;
    default:
      break;
  }
}

void CAutoHideWndEffect::OnMoving(pui::Rect* r) {
  const pui::Rect screen = pui::GetScreenRect();
  const pui::Point cursor = pui::GetCursorPos();
  const int task_bar = TaskBar();
  const int bottom_line = screen.bottom - task_bar - kTaskBarMargin;
  // The top is tested first, so it wins in a corner. A panel coming from a side gets its stored
  // height back here, since the rectangle is still stretched.
  if (cursor.y <= screen.top + 2) {
    const int height = geometry_stored_ ? stored_height_ : r->Height();
    r->top = -top_overlap_;
    r->bottom = height - top_overlap_;
    edge_ = kTop;
  } else if (cursor.y >= bottom_line) {
    const int height = r->Height();
    r->top = bottom_line;
    r->bottom = bottom_line + height;
  } else if (cursor.x <= screen.left + 1 || cursor.x >= screen.right - 2) {
    // Taken once, on the first move at a side: later moves would measure the stretched window and
    // lose the real height.
    if (!geometry_stored_) stored_height_ = window_->GetWindowRect().Height();
    const int width = r->Width();
    const bool left = cursor.x <= screen.left + 1;
    r->left = left ? screen.left : screen.right - width;
    r->right = r->left + width;
    r->top = -top_overlap_;
    r->bottom = screen.bottom - task_bar;
    geometry_stored_ = true;
    edge_ = left ? kLeft : kRight;
  } else {
    if (geometry_stored_) {
      r->bottom = r->top + stored_height_;
      geometry_stored_ = false;
    }
    Free();
  }
  // Kept in step with the drag, as the next show prefers this edge to one guessed from the
  // position.
  remembered_edge_ = edge_;
}

// The panel left its edge: no hide check, and the style it had before docking.
void CAutoHideWndEffect::Free() {
  if (hide_armed_) {
    window_->KillTimer(kHideCheckTimer);
    hide_armed_ = false;
  }
  if (edge_ != kNone && !(saved_style_ & pui::WindowStyle::kTopmost))
    window_->SetWindowPos(pui::ZOrder::kNoTopmost, 0, 0, 0, 0,
                          pui::PosFlag::kNoMove | pui::PosFlag::kNoSize | pui::PosFlag::kNoActivate);
  edge_ = kNone;
}

void CAutoHideWndEffect::OnHitTest(int64_t lparam) {
  // While armed, further hit tests change nothing, so pointer moves restart neither the wait nor
  // the slide.
  if (edge_ == kNone || hide_armed_) return;
  const pui::Rect screen = pui::GetScreenRect();
  if (pui::LowWordSigned(lparam) >= screen.right + 10) return;
  hide_armed_ = true;
  window_->SetTimer(kHideCheckTimer, kHideCheckMs);
  StartSlide(false);
}

void CAutoHideWndEffect::OnHideCheck() {
  pui::Rect near = window_->GetWindowRect();
  near.left -= kLeaveMargin;
  near.top -= kLeaveMargin;
  near.right += kLeaveMargin;
  near.bottom += kLeaveMargin;
  // While the pointer is near, the timer keeps running and asks again. The right and bottom sides
  // are exclusive: for a window ending at x 300, 309 is still near and 310 is not.
  if (Contains(near, pui::GetCursorPos())) return;
  window_->KillTimer(kHideCheckTimer);
  hide_armed_ = false;
  // Out of the way of every other window while it slides and hides.
  window_->SetWindowPos(pui::ZOrder::kTopmost, 0, 0, 0, 0,
                        pui::PosFlag::kNoMove | pui::PosFlag::kNoSize | pui::PosFlag::kNoActivate);
  StartSlide(true);
}

void CAutoHideWndEffect::StartSlide(bool out) {
  sliding_out_ = out;
  slide_finished_ = false;
  window_->SetTimer(kSlideTimer, kSlideMs);
}

void CAutoHideWndEffect::OnSlideStep() {
  if (slide_finished_ || edge_ == kNone) {
    window_->KillTimer(kSlideTimer);
    slide_finished_ = true;
    return;
  }
  const pui::Rect screen = pui::GetScreenRect();
  pui::Rect r = window_->GetWindowRect();
  const int w = r.Width(), h = r.Height();
  // At least one pixel, or a window under 10 px would never arrive. A 605 px panel at the top
  // leaves -1 in steps of 60, reaches -601 after ten and stops at -604 with the eleventh.
  const int step_y = std::max(1, h / 10), step_x = std::max(1, w / 10);
  int left = r.left, top = r.top;
  bool done = false;
  switch (edge_) {
    case kTop: {
      const int target = sliding_out_ ? strip_ - h : -top_overlap_;
      top = StepTowards(top, target, step_y);
      done = top == target;
      break;
    }
    case kBottom: {
      const int target = sliding_out_ ? screen.bottom - strip_ : screen.bottom - h;
      top = StepTowards(top, target, step_y);
      done = top == target;
      break;
    }
    case kLeft:
    case kRight: {
      int target = 0;
      if (edge_ == kLeft) target = sliding_out_ ? screen.left + strip_ - w : screen.left;
      else target = sliding_out_ ? screen.right - strip_ : screen.right - w;
      left = StepTowards(left, target, step_x);
      done = left == target;
      top = -top_overlap_;
      r.bottom = screen.bottom - TaskBar();
      break;
    }
    default:
      break;
  }
  const int height = edge_ == kLeft || edge_ == kRight ? r.bottom - top : h;
  window_->SetWindowPos(pui::ZOrder::kTopmost, left, top, w, height,
                        pui::PosFlag::kNoActivate | pui::PosFlag::kShowWindow);
  if (done) {
    slide_finished_ = true;
    window_->KillTimer(kSlideTimer);
  }
}

void CAutoHideWndEffect::OnShowWindow(bool shown) {
  if (!shown) {
    remembered_edge_ = edge_;
    edge_ = kNone;
    return;
  }
  const pui::Rect screen = pui::GetScreenRect();
  const pui::Rect r = window_->GetWindowRect();
  edge_ = remembered_edge_;
  if (edge_ == kNone) {
    if (r.top < screen.top + 2) edge_ = kTop;
    else if (r.bottom > screen.bottom - 2) edge_ = kBottom;
    else if (r.left < screen.left + 10) edge_ = kLeft;
    else if (r.right > screen.right - 2) edge_ = kRight;
  }
  // Acts as a pointer over the window: unless the hide check is already armed, this arms it and
  // slides a docked panel in.
  window_->SendMessage(pui::WM_NCHITTEST, 0, pui::MakeLParam(r.left, r.top));
}

pui::Rect CAutoHideWndEffect::GetRestoreRect() const {
  if (!window_) return pui::Rect();
  if (edge_ == kNone) return window_->GetNormalPlacement();
  pui::Rect r = window_->GetWindowRect();
  const int w = r.Width(), h = r.Height();
  // A slid-out panel moves by its whole size, which puts it a strip's width inside the edge: with
  // a height of 600 the top goes from -599 to 1.
  if (sliding_out_ || !window_->IsVisible()) {
    switch (edge_) {
      case kTop: r.top += h; r.bottom += h; break;
      case kBottom: r.top -= h; r.bottom -= h; break;
      case kLeft: r.left += w; r.right += w; break;
      case kRight: r.left -= w; r.right -= w; break;
      default: break;
    }
  }
  if (edge_ == kLeft || edge_ == kRight) {
    r.top = 100;
    r.bottom = 100 + stored_height_;
  }
  return r;
}

}  // namespace orv::winclient::ui::view

/*
 * Passes the toolkit's window, screen and cursor calls on to a HeadlessWindows object, converting
 * rectangles on the way. The backend does not own that object, which must outlive it.
 */
#include "platform/ui/headless/headless_backend.h"

namespace platform::ui {
namespace {

// Inside this namespace plain Rect is the toolkit's own type, so the record's type needs its full
// name.
platform::Rect ToRecord(const Rect& r) { return platform::Rect{r.left, r.top, r.right, r.bottom}; }
Rect FromRecord(const platform::Rect& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

WindowHandle HeadlessBackend::CreateNativeWindow(const NativeWindowSpec& params, WindowProcedure procedure) {
  return windows_->CreateWindow(ToRecord(params.rect), std::move(procedure));
}

void HeadlessBackend::DestroyNativeWindow(WindowHandle window) { windows_->DestroyWindow(window); }

void HeadlessBackend::SetNativeRect(WindowHandle window, const Rect& rect) {
  windows_->SetWindowRect(window, ToRecord(rect));
}

Rect HeadlessBackend::ScreenRect() {
  const ScreenSize s = windows_->GetScreenSize();
  return Rect{0, 0, s.width, s.height};
}

Rect HeadlessBackend::WorkArea() { return FromRecord(windows_->GetWorkArea()); }

Point HeadlessBackend::CursorPos() {
  Point p;
  windows_->GetCursorPos(&p.x, &p.y);
  return p;
}

HeadlessBackend& DefaultHeadlessBackend() {
  // A local static is initialised once even when several threads make the first call together.
  static HeadlessBackend* backend = new HeadlessBackend(&DefaultHeadlessWindows());
  return *backend;
}

}  // namespace platform::ui

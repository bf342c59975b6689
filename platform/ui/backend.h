#pragma once
// The seam between the toolkit's windows and a backend that shows them. The
// toolkit keeps every window's state itself (rectangle, show state, text,
// z-order, activation) and tells the backend what changed; the backend gives
// each window its handle and its record in the UI-thread framework (so sends,
// posts and SendMessageTimeout reach the window's procedure), measures text,
// paints, and answers what only it knows (screen, work area, cursor).
//
// The backend is chosen once per process: ORV_UI_BACKEND = "gtk" (the
// default) or "headless". The core and the headless backend link neither GTK
// nor GLib; the GTK backend registers itself from its own library.
#include <functional>
#include <string>

#include "platform/ui/attributes.h"
#include "platform/ui/text_measure.h"
#include "platform/uithread/window.h"

namespace platform::ui {

class Painter;

struct Point {
  int x = 0, y = 0;
};

struct NativeWindowSpec {
  WindowHandle owner = 0;
  uint32_t style = 0;  // WindowStyle bits
  Rect rect;
  std::string class_name;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string Name() const = 0;
  // A native window on the calling thread whose messages run `procedure`
  // there; 0 when none can be made.
  virtual WindowHandle CreateNativeWindow(const NativeWindowSpec& params, WindowProcedure procedure) = 0;
  // After it the handle names no window: sends give 0, posts are freed.
  virtual void DestroyNativeWindow(WindowHandle window) = 0;
  virtual void SetNativeRect(WindowHandle window, const Rect& rect) = 0;
  virtual void SetNativeShown(WindowHandle window, bool shown, bool activate) = 0;
  virtual void SetNativeText(WindowHandle window, const std::wstring& text) = 0;
  // The toolkit minimised the window (the window manager iconifies it) or
  // restored it; the toolkit's state changed already.
  virtual void SetNativeMinimized(WindowHandle, bool) {}
  // The window's style bits changed (keep-above).
  virtual void SetNativeStyle(WindowHandle, uint32_t) {}
  // The window's client area needs painting (the headless backend paints nothing).
  virtual void Invalidate(WindowHandle) {}
  // The text and selection (in characters) of the native edit or rich view
  // that stands for control `control_id`; false where there is none (the
  // control's own state is then the truth). Writes nothing when false.
  virtual bool NativeEditState(WindowHandle, uint64_t /*control_id*/, std::string* /*utf8*/, int* /*sel_start*/,
                               int* /*sel_end*/) {
    return false;
  }
  virtual Rect ScreenRect() = 0;
  virtual Rect WorkArea() = 0;
  virtual Point CursorPos() = 0;
  virtual const TextMeasurer& Measurer() = 0;
};

enum class BackendChoice { kGtk, kHeadless, kInvalid };
// The value of ORV_UI_BACKEND: unset or empty means GTK.
BackendChoice ParseBackendChoice(const char* value);

// The GTK backend's library registers its maker here; it gives null and an
// error text when it cannot run (no display).
using BackendFactory = std::function<Backend*(std::string* error)>;
void RegisterGtkBackend(BackendFactory factory);

// Makes the chosen backend current; false with an error text when it cannot
// run (GTK chosen but missing or without a display, an unknown value). It
// never falls back to another backend.
bool SelectBackend(BackendChoice choice, std::string* error);
// Reads ORV_UI_BACKEND once and selects; on failure logs one ERROR line,
// prints the reason and ends the process with exit code 2.
void SelectBackendFromEnvironmentOrExit();

// The current backend; when none was selected yet, the environment's choice
// (SelectBackendFromEnvironmentOrExit).
Backend& CurrentBackend();
// Tests and the backends' own code: installs `backend` (kept alive by the caller; null resets).
void InstallBackend(Backend* backend);

}  // namespace platform::ui

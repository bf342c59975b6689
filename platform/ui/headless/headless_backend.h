#pragma once
// The headless backend: windows are the UI-thread framework's headless
// records (platform/uithread/headless_windows.h) on its virtual screen
// (1920 x 1080 unless set; work area and cursor settable there). It paints
// nothing and measures text by the fixed headless rule.
#include "platform/ui/backend.h"
#include "platform/uithread/headless_windows.h"

namespace platform::ui {

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(HeadlessWindows* windows) : windows_(windows) {}
  std::string Name() const override { return "headless"; }
  WindowHandle CreateNativeWindow(const NativeWindowSpec& params, WindowProcedure procedure) override;
  void DestroyNativeWindow(WindowHandle window) override;
  void SetNativeRect(WindowHandle window, const Rect& rect) override;
  void SetNativeShown(WindowHandle, bool, bool) override {}
  void SetNativeText(WindowHandle, const std::wstring&) override {}
  Rect ScreenRect() override;
  Rect WorkArea() override;
  Point CursorPos() override;
  const TextMeasurer& Measurer() override { return measurer_; }

  HeadlessWindows& windows() { return *windows_; }

 private:
  HeadlessWindows* const windows_;
  HeadlessMeasurer measurer_;
};

// Over the process's headless window records (made on first use, never destroyed).
HeadlessBackend& DefaultHeadlessBackend();

}  // namespace platform::ui

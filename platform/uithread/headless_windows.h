// The headless window system: windows as records (owner thread, rectangle,
// procedure) on a virtual screen, 1920 x 1080 unless set otherwise. It is the
// process's window system until a toolkit installs its own, and it is what
// tests and the headless client run on.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/uithread/window.h"

namespace platform {

class HeadlessWindows : public WindowSystem {
 public:
  HeadlessWindows() = default;
  ~HeadlessWindows() override;
  HeadlessWindows(const HeadlessWindows&) = delete;
  HeadlessWindows& operator=(const HeadlessWindows&) = delete;

  // A window owned by the calling thread (which gets a client thread id when
  // it has none); its procedure runs on that thread. Never 0.
  WindowHandle CreateWindow(const Rect& rect, WindowProcedure procedure);
  // Forgets the window and frees the shadows recorded under it. A procedure
  // running meanwhile finishes; messages already queued for the window are
  // freed (sent ones released unanswered) when they are taken. False when
  // there was no such window.
  bool DestroyWindow(WindowHandle window);
  bool IsWindow(WindowHandle window);

  // Sets the whole rectangle (MoveWindow keeps the size); false when there is no such window.
  bool SetWindowRect(WindowHandle window, const Rect& rect);

  // The virtual screen: its size (the work area follows unless set on its
  // own), the work area (the screen less its panels) and the cursor.
  void SetScreenSize(int width, int height);
  void SetWorkArea(const Rect& area);
  Rect GetWorkArea();
  void SetCursorPos(int x, int y);
  void GetCursorPos(int* x, int* y);
  // Shadows attached to `owner` (and still alive).
  size_t ShadowCount(WindowHandle owner);
  // Frees every shadow this system made, attached or not (the shut-down clean-up).
  void ReleaseAllShadows();

  ThreadId OwnerThread(WindowHandle window) override;
  bool GetWindowRect(WindowHandle window, Rect* rect) override;
  bool MoveWindow(WindowHandle window, int x, int y) override;
  ScreenSize GetScreenSize() override;
  bool Deliver(WindowMessage& message, int64_t* result) override;
  WindowShadow* NewShadow() override;

 private:
  class Shadow;
  struct Record {
    ThreadId owner = 0;
    Rect rect;
    std::shared_ptr<const WindowProcedure> procedure;  // kept alive while it runs
  };
  // Records `shadow` (made by this system) under `owner`.
  void AttachShadow(Shadow* shadow, WindowHandle owner);

  std::mutex mu_;
  std::map<WindowHandle, Record> windows_;                          // guarded by mu_
  ScreenSize screen_{1920, 1080};                                   // guarded by mu_
  Rect work_area_{0, 0, 1920, 1080};                                // guarded by mu_
  bool work_area_set_ = false;                                      // guarded by mu_
  int cursor_x_ = 0, cursor_y_ = 0;                                 // guarded by mu_
  // Every shadow made here, under its owner (0 while not attached).
  std::multimap<WindowHandle, std::unique_ptr<Shadow>> shadows_;    // guarded by mu_
};

// The process's headless window system (made on first use, never destroyed).
HeadlessWindows& DefaultHeadlessWindows();

}  // namespace platform

// CAutoHideWndEffect: lets the main panel dock at a screen edge like a tool
// bar. Dragged against the top edge it docks there; against the left or
// right edge it stretches to the full height above the task bar; its top is
// never dragged below the line 20 px above the task bar. A docked panel that
// the pointer has left for 800 ms slides out of sight in steps of a tenth
// of its size, leaving a 1-px strip; the pointer on the strip slides it back.
//
// The effect owns nothing: the window passes it every message it does not
// answer itself (HandleMessage), and the effect moves the window and runs
// two window timers of its own (138, 139). The screen, the work area and the
// cursor come from the toolkit.
//
// UI thread only, like the window.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

namespace orv::winclient::ui::view {

class CAutoHideWndEffect {
 public:
  static constexpr uint32_t kHideCheckTimer = 138;  // is the pointer still near?
  static constexpr uint32_t kHideCheckMs = 800;
  static constexpr uint32_t kSlideTimer = 139;  // one step of a slide
  static constexpr uint32_t kSlideMs = 15;
  static constexpr int kDefaultTaskBarHeight = 40;
  static constexpr int kTaskBarMargin = 20;  // the top stays this far above the task bar
  static constexpr int kLeaveMargin = 10;    // how far the pointer may stray before hiding

  enum Edge { kNone = 0, kTop = 1, kBottom = 2, kLeft = 3, kRight = 4 };

  // Binds the effect to its window (null: the effect does nothing) and keeps
  // the window's style as the one a free window gets back.
  void Init(platform::ui::Window* window);

  // Sees a message on its way to the window's default handling. It may
  // change a WM_MOVING rectangle; it never answers a message itself.
  void HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam);

  // The rectangle to save as the window's position: the normal placement
  // of a free window; a docked one as if shown, side-docked ones with top
  // 100 and their height from before docking.
  platform::ui::Rect GetRestoreRect() const;

  int GetEdge() const { return edge_; }
  bool IsSlideFinished() const { return slide_finished_; }
  bool IsSlidingOut() const { return sliding_out_; }
  bool IsHideCheckArmed() const { return hide_armed_; }

  // Screen height minus the work area's bottom when a panel reserves the
  // bottom of the screen, else the default of 40.
  static int TaskBarHeight(const platform::ui::Rect& screen, const platform::ui::Rect& work_area);

 private:
  void OnMoving(platform::ui::Rect* proposed);
  void OnHitTest(int64_t lparam);
  void OnHideCheck();
  void OnSlideStep();
  void OnShowWindow(bool shown);
  void StartSlide(bool out);
  void Free();
  int TaskBar() const;

  platform::ui::Window* window_ = nullptr;
  bool geometry_stored_ = false;
  bool hide_armed_ = false;
  bool slide_finished_ = true;
  bool sliding_out_ = false;
  int stored_height_ = 0;
  int top_overlap_ = 1;
  int strip_ = 1;
  int edge_ = kNone;
  int remembered_edge_ = kNone;
  uint32_t saved_style_ = 0;
};

}  // namespace orv::winclient::ui::view

#pragma once
// Asking for the user's attention: bring a window to the front and activate
// it, switch to it (restoring it first), flash its task-bar entry until it
// is activated, and raise the top-level window of another process. Each use
// is recorded (service "attention"). For the UI thread.
#include <string>
#include <utility>
#include <vector>

#include "platform/uithread/window.h"

namespace platform::ui {

// False when the handle names no window of this thread.
bool BringToFront(WindowHandle window);
bool SwitchToWindow(WindowHandle window);
// Flashes until the window is activated (or FlashWindow(window, false)).
bool FlashWindow(WindowHandle window, bool on = true);
bool IsFlashing(WindowHandle window);

// Raises the top-level window of process `pid` whose title contains
// `title_part` (a company window whose title holds the company's name);
// false when that process has no such window.
bool RaiseProcessWindow(int pid, const std::wstring& title_part);
// The same search without raising anything.
bool HasProcessWindow(int pid, const std::wstring& title_part);

// What a backend does for attention beyond the toolkit's own window state.
class AttentionHost {
 public:
  virtual ~AttentionHost() = default;
  virtual void Raise(WindowHandle window) = 0;
  virtual void Flash(WindowHandle window, bool on) = 0;
  virtual bool RaiseProcessWindow(int pid, const std::wstring& title_part) = 0;
  virtual bool HasProcessWindow(int pid, const std::wstring& title_part) = 0;
};
void InstallAttentionHost(AttentionHost* host);  // null: headless

// Headless: the (process id, title) pairs that own a top-level window.
void SetHeadlessProcessWindows(std::vector<std::pair<int, std::wstring>> windows);

}  // namespace platform::ui

/*
 * Changes a window through the toolkit, passes the request to the installed host when there is
 * one, and records the use. A thread-local State ties the calls together: its set of flashing
 * handles is filled by FlashWindow and emptied by StopFlash, which is reached from an explicit
 * off, from a window hook or from BringToFront. Searches for another process's window go to the
 * host, or without one to a list supplied beforehand.
 */
#include "platform/ui/attention.h"

#include <set>

#include "platform/codepage/utf8.h"
#include "platform/ui/messages.h"
#include "platform/ui/service_log.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

struct State {
  AttentionHost* host = nullptr;
  std::set<WindowHandle> flashing;
  std::vector<std::pair<int, std::wstring>> process_windows;  // headless
};

// One State per thread, so a host or a window list counts only for calls made on the thread that
// installed it. The host pointer is not owned and must stay valid until it is replaced.
State& TheState() {
  thread_local State s;
  return s;
}

void Record(const char* what, WindowHandle window) {
  Json::Value e;
  e["window"] = static_cast<Json::UInt64>(window);
  RecordServiceUse("attention", what, e);
}

void StopFlash(WindowHandle window) {
  State& s = TheState();
  // Several paths may end the same flash; only the one that removes the handle goes on, so the
  // host is told and the end recorded once.
  if (!s.flashing.erase(window)) return;
  if (s.host) s.host->Flash(window, false);
  Record("flash end", window);
}

}  // namespace

bool BringToFront(WindowHandle window) {
  Window* w = Window::FromHandle(window);
  if (!w) return false;
  if (!w->IsVisible()) w->ShowWindow(ShowCommand::kShow);
  w->SetWindowPos(ZOrder::kTop, 0, 0, 0, 0, PosFlag::kNoMove | PosFlag::kNoSize);
  w->Activate();
  if (TheState().host) TheState().host->Raise(window);
  Record("front", window);
  if (Window::FromHandle(window) && Window::GetActiveWindow() == window) StopFlash(window);
  return true;
}

bool SwitchToWindow(WindowHandle window) {
  Window* w = Window::FromHandle(window);
  if (!w) return false;
  if (w->IsIconic()) w->ShowWindow(ShowCommand::kRestore);
  Record("switch", window);
  return BringToFront(window);
}

bool FlashWindow(WindowHandle window, bool on) {
  Window* w = Window::FromHandle(window);
  if (!w) return false;
  State& s = TheState();
  if (!on) {
    StopFlash(window);
    return true;
  }
  if (Window::GetActiveWindow() == window) return true;  // already has the user's eye
  // A repeated call stops here and adds no second hook, host call or record.
  if (!s.flashing.insert(window).second) return true;
  // The flash ends when the window is activated, and goes with the window.
  auto hook = std::make_shared<uint64_t>(0);
  *hook = w->AddProcedureHook([window, hook](WindowMessage& m, const ProcedureNext& next) {
    // The window handles the message first. It may be gone afterwards, so the code below goes by
    // handle.
    const int64_t r = next(m);
    const bool active = m.code == WM_ACTIVATE && (m.wparam & 0xFFFF) != kActivateInactive;
    if (active || m.code == WM_DESTROY) {
      StopFlash(window);
      if (m.code != WM_DESTROY)
        if (Window* self = Window::FromHandle(window)) self->RemoveProcedureHook(*hook);
    }
    return r;
  });
  if (s.host) s.host->Flash(window, true);
  Record("flash", window);
  return true;
}

bool IsFlashing(WindowHandle window) { return TheState().flashing.count(window) > 0; }

namespace {

// An empty title_part matches any title of that pid. Misses are recorded too.
bool FindProcessWindow(int pid, const std::wstring& title_part, bool raise) {
  State& s = TheState();
  bool found = false;
  if (s.host) {
    found = raise ? s.host->RaiseProcessWindow(pid, title_part) : s.host->HasProcessWindow(pid, title_part);
  } else {
    for (const auto& [p, title] : s.process_windows)
      if (p == pid && title.find(title_part) != std::wstring::npos) found = true;
  }
  Json::Value e;
  e["pid"] = pid;
  e["title_part"] = WideToUtf8(title_part);
  e["found"] = found;
  RecordServiceUse("attention", raise ? "raise process" : "find process", e);
  return found;
}

}  // namespace

bool RaiseProcessWindow(int pid, const std::wstring& title_part) { return FindProcessWindow(pid, title_part, true); }

bool HasProcessWindow(int pid, const std::wstring& title_part) { return FindProcessWindow(pid, title_part, false); }

void InstallAttentionHost(AttentionHost* host) { TheState().host = host; }

void SetHeadlessProcessWindows(std::vector<std::pair<int, std::wstring>> windows) {
  TheState().process_windows = std::move(windows);
}

}  // namespace platform::ui

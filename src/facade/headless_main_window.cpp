/*
 * Creates a zero-sized headless window whose procedure lets CUIRunableObject try each message
 * first and passes on what it leaves; an empty procedure answers 0.
 */
#include "facade/headless_main_window.h"

#include <utility>

#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/uithread/headless_windows.h"

platform::WindowHandle CreateHeadlessMainWindow(platform::WindowProcedure others) {
  EnsureUIRunableMessageId();
  return platform::DefaultHeadlessWindows().CreateWindow(
      {0, 0, 0, 0}, [others = std::move(others)](platform::WindowMessage& m) -> int64_t {
        if (CUIRunableObject::HandleWindowMessage(m.code, m.lparam)) return 0;
        return others ? others(m) : 0;
      });
}

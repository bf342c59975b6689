// The three process-wide values that tie the event framework to the UI
// thread: the run-on-UI message number, the UI thread's id and the main
// window's handle. Start-up records them once (RecordMainWindow, right after
// the main controller exists); they never change afterwards. Until then they
// are 0, and hand-overs from other threads are refused.
#pragma once

#include <cstdint>

#include "platform/threads/thread.h"
#include "platform/uithread/window.h"

// The name under which the run-on-UI message is registered.
constexpr wchar_t kUIRunableObjectMessageName[] = L"UIRunableObjectMessage";

uint32_t GetUIRunableMessageId();
platform::ThreadId GetUIThreadId();
platform::WindowHandle GetMainWindowHandle();

// Registers "UIRunableObjectMessage" unless the id is already set (the main
// view's constructor and start-up both call it); returns the id. Any thread.
uint32_t EnsureUIRunableMessageId();

// Records the main window and the id of the thread that owns it, and makes
// sure the message id is set. False, and nothing changed, when the values are
// already recorded or the handle names no window. Any thread.
bool RecordMainWindow(platform::WindowHandle main_window);

// The main window of a client without a toolkit (tests, the headless driver):
// a headless window on the calling thread whose procedure serves the
// run-on-UI message, as the main view does, and hands every other message to
// `others` (answer 0 without it). The caller records it with
// RecordMainWindow and serves the thread with a platform::Dispatcher.
#pragma once

#include "platform/uithread/window.h"

platform::WindowHandle CreateHeadlessMainWindow(platform::WindowProcedure others = platform::WindowProcedure());

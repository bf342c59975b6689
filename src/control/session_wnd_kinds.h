// The makers of the session windows' controllers (one-to-one, multi-person, notice), registered
// with the session-window factory at start-up (before the first window).
#pragma once

#include "control/session_wnd_factory.h"

namespace orv::winclient::ui::ctrl {

// Type 1: COvChatWnd; 2: COvMultiChatWnd; every other type: COvNotifyWnd of that type.
void RegisterChatAndNotifyWnds(SessionWndFactory& factory);

}  // namespace orv::winclient::ui::ctrl

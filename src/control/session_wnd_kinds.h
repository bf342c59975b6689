// The makers of the one-to-one and notice windows' controllers, registered
// with the session-window factory at start-up (before the first window).
#pragma once

#include "control/session_wnd_factory.h"

namespace orv::winclient::ui::ctrl {

// Type 1: COvChatWnd; every type but 1 and 2: COvNotifyWnd of that type.
void RegisterChatAndNotifyWnds(SessionWndFactory& factory);

}  // namespace orv::winclient::ui::ctrl

// CNotifyWnd: the window of a notice session. Only the message history
// shows: the function bar, the side pane and the chat pane's tool bar and
// input ("vl_middle", "hl_bottom") are hidden. UI thread only.
#pragma once

#include "view/session_wnd.h"

namespace orv::winclient::ui::view {

class CNotifyWnd : public CSessionWnd {
 public:
  CNotifyWnd() : CSessionWnd(kChatWindowNotice) {}

 protected:
  void InitWindow() override;
};

}  // namespace orv::winclient::ui::view

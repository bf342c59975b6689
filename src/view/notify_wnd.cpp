/*
 * Runs the base set-up first, since that fills hl_funbar_ and tab_layout_, then hides whichever of
 * the four controls exist.
 */
#include "view/notify_wnd.h"

#include "view/im_tab_layout_ui.h"

namespace orv::winclient::ui::view {

void CNotifyWnd::InitWindow() {
  CSessionWnd::InitWindow();
  for (platform::ui::Control* c : {hl_funbar_, static_cast<platform::ui::Control*>(tab_layout_),
                                   Find("vl_middle"), Find("hl_bottom")})
    if (c) c->SetVisible(false);
}

}  // namespace orv::winclient::ui::view

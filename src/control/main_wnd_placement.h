// Where the main panel goes after sign-in: the stored MAIN_WND_RECT when it
// lies inside the work area, else near the work area's right edge.
#pragma once

#include "platform/ui/attributes.h"

namespace orv::winclient::ui::ctrl {

// `stored` (null: none) is used when its coordinates sum above 0, it has a
// size, and neither its left nor right edge is right of the work area's
// right edge, nor its top or bottom below the work area's bottom. Otherwise:
// the panel's width, its height cut to the work-area height less 100, at
// x = work-area width - width - 100, y = 2.
platform::ui::Rect ChoosePanelRect(const int* stored, const platform::ui::Rect& work,
                                   const platform::ui::Rect& panel);

}  // namespace orv::winclient::ui::ctrl

/*
 * Picks the panel's start rectangle, a stored one that passes the checks or else a computed
 * default, working in 64 bits so that sums and differences of int coordinates cannot overflow.
 */
#include "control/main_wnd_placement.h"

#include <cstdint>

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

pui::Rect ChoosePanelRect(const int* stored, const pui::Rect& work, const pui::Rect& panel) {
  if (stored) {
    const int64_t left = stored[0], top = stored[1], right = stored[2], bottom = stored[3];
    const bool positive = left + top + right + bottom > 0;
    // A text that gives no size, or one no window can have, is no place.
    const bool sized = right > left && bottom > top && right - left <= INT32_MAX && bottom - top <= INT32_MAX;
    const bool inside = work.right >= left && work.right >= right && work.bottom >= top && work.bottom >= bottom;
    if (positive && sized && inside) return pui::Rect{stored[0], stored[1], stored[2], stored[3]};
  }
  const int64_t width = panel.Width();
  int64_t height = panel.Height();
  // With a work area of 1920 x 1040 and a panel of 300 x 1000, room is 940, so the result is left
  // 1520, top 2, right 1820, bottom 942.
  const int64_t room = static_cast<int64_t>(work.Height()) - 100;
  if (height > room) height = room;
  const int64_t x = static_cast<int64_t>(work.Width()) - width - 100;
  return pui::Rect{static_cast<int>(x), 2, static_cast<int>(x + width), static_cast<int>(2 + height)};
}

}  // namespace orv::winclient::ui::ctrl

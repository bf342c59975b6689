// Where the small popups beside the task bar and the main panel go: the
// task bar as the toolkit's work area shows it, and the hover card's place
// beside the panel.
#pragma once

#include "platform/ui/attributes.h"
#include "platform/ui/backend.h"

namespace orv::winclient::ui::ctrl {

// The strip of the screen outside the work area (bottom, top, left, then
// right: where a panel reserves an edge). With no edge reserved the screen's
// bottom edge stands in, a bar of height 0, so that popups placed beside the
// bar stay on the screen.
platform::ui::Rect TaskBarRect(const platform::ui::Rect& screen, const platform::ui::Rect& work_area);
// The same from the current backend's screen and work area.
platform::ui::Rect CurrentTaskBarRect();

// The hover card's top-left corner for a head image whose top is at `y`:
// left of the panel with a gap of 6 when the panel's left edge is greater
// than the card's width, else right of it; moved up to end 2 above the task
// bar when it would reach below the bar's top (a bar whose top is above 0).
platform::ui::Point PlaceCardBesidePanel(const platform::ui::Rect& panel, const platform::ui::Rect& card,
                                         const platform::ui::Rect& task_bar, int y);

}  // namespace orv::winclient::ui::ctrl

#include "control/popup_placement.h"

#include "platform/ui/window.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {
constexpr int kCardGap = 6;     // between the card and the panel
constexpr int kTaskBarGap = 2;  // between the card and the task bar
}  // namespace

pui::Rect TaskBarRect(const pui::Rect& screen, const pui::Rect& work) {
  if (work.bottom < screen.bottom) return pui::Rect{screen.left, work.bottom, screen.right, screen.bottom};
  if (work.top > screen.top) return pui::Rect{screen.left, screen.top, screen.right, work.top};
  if (work.left > screen.left) return pui::Rect{screen.left, screen.top, work.left, screen.bottom};
  if (work.right < screen.right) return pui::Rect{work.right, screen.top, screen.right, screen.bottom};
  return pui::Rect{screen.left, screen.bottom, screen.right, screen.bottom};
}

pui::Rect CurrentTaskBarRect() { return TaskBarRect(pui::GetScreenRect(), pui::GetWorkArea()); }

pui::Point PlaceCardBesidePanel(const pui::Rect& panel, const pui::Rect& card, const pui::Rect& bar, int y) {
  const int w = card.Width(), h = card.Height();
  pui::Point at;
  at.x = panel.left > w ? panel.left - w - kCardGap : panel.right + kCardGap;
  at.y = y;
  if (bar.top > 0 && y + h + kTaskBarGap > bar.top) at.y = bar.top - h - kTaskBarGap;
  return at;
}

}  // namespace orv::winclient::ui::ctrl

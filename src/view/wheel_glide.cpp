/*
 * Turns wheel notches into a decaying series of scroll steps. HandleEvent feeds notches to
 * OnNotch, which sets the speed and step count and starts the timer, and timer events to OnTick,
 * which scrolls once and stops the timer at the end. Positive speed moves towards the top, that
 * is, to smaller scroll positions.
 */
#include "view/wheel_glide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/ui/paint_manager.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {
constexpr double kNotchSpeed = 8;
constexpr double kReverseExtra = 4;
constexpr double kMaxSpeed = 100;
}  // namespace

double WheelGlide::Residual() const {
  if (total_ <= 0) return 0;
  const double ratio = static_cast<double>(left_) / total_;
  return ratio * ratio * speed_;
}

void WheelGlide::OnNotch(pui::List& list, bool up) {
  double base = Residual();
  if (rule_ == Rule::kSessionList) base = std::trunc(base);
  double v = up ? base + kNotchSpeed : base - kNotchSpeed;
  // The sign test uses the speed the glide began with. From -8 with 5 of 10 steps left, the
  // residual is -2, and an upward notch gives -2 + 8 + 4 = 10.
  if (up && speed_ < 0) v += kReverseExtra;
  if (!up && speed_ > 0) v -= kReverseExtra;
  speed_ = std::clamp(v, -kMaxSpeed, kMaxSpeed);
  const int root = static_cast<int>(std::sqrt(std::fabs(speed_)));
  total_ = left_ = root * (rule_ == Rule::kSessionList ? 5 : 50);
  if (pui::PaintManager* m = list.GetManager()) m->SetTimer(&list, kTimerId, kTickMs);
}

void WheelGlide::OnTick(pui::List& list) {
  // Also catches a notch that exactly cancels the glide: speed 0 gives 0 steps, so the first tick
  // only stops the timer.
  if (left_ <= 0) {
    Stop(list);
    return;
  }
  --left_;
  // One session-list notch gives speed 8 and 5 x 2 = 10 steps; the first tick leaves 9, so it
  // scrolls trunc(0.81 x 8) = 6.
  const int step = static_cast<int>(std::trunc(Residual()));
  const int pos = list.GetScrollPos();
  const bool blocked = (step > 0 && pos <= 0) || (step < 0 && pos >= list.GetScrollRange());
  if (blocked || (step == 0 && rule_ == Rule::kTransferList)) {
    Stop(list);
    return;
  }
  if (step != 0) list.SetScrollPos(pos - step);
  if (left_ == 0) Stop(list);
}

bool WheelGlide::HandleEvent(pui::List& list, pui::UIEvent& event) {
  // Handled before the mouse check, so a glide under way still finishes if the list's mouse input
  // is turned off.
  if (event.type == pui::EventType::kTimer && event.key == kTimerId) {
    OnTick(list);
    return true;
  }
  if (event.type != pui::EventType::kScrollWheel || !list.IsMouseEnabled()) return false;
  for (int i = 0; i < std::abs(event.wheel); ++i) OnNotch(list, event.wheel > 0);
  return true;
}

void WheelGlide::Stop(pui::List& list) {
  speed_ = 0;
  total_ = left_ = 0;
  if (pui::PaintManager* m = list.GetManager()) m->KillTimer(&list, kTimerId);
}

}  // namespace orv::winclient::ui::view

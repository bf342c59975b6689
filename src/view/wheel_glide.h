// The smooth wheel scrolling of the client's lists. A wheel notch gives the
// glide a speed and a number of steps; control timer 10 then scrolls the
// list every 10 ms by a step that shrinks with the square of the steps left,
// so the list slows down to rest. A notch during a glide adds to what is
// left of its speed, and one against the glide's direction brakes harder.
//
// Two rules are in use:
//   kSessionList (session list, tree): whole-number speed, 5 x floor(sqrt|v|)
//     steps; a step that truncates to 0 still uses a tick, the glide runs
//     until no step is left.
//   kTransferList (file-transfer list): the speed keeps its fraction,
//     50 x floor(sqrt|v|) steps; the glide ends at the first tick whose step
//     truncates to 0.
// Both end early when the list cannot move further that way.
//
// UI thread only, like the list.
#pragma once

#include <cstdint>

#include "platform/ui/list.h"

namespace orv::winclient::ui::view {

class WheelGlide {
 public:
  enum class Rule { kSessionList, kTransferList };
  static constexpr uint32_t kTimerId = 10;
  static constexpr uint32_t kTickMs = 10;

  explicit WheelGlide(Rule rule) : rule_(rule) {}

  // One notch (up: away from the user, scrolling towards the top); starts
  // or restarts timer 10 on the list.
  void OnNotch(platform::ui::List& list, bool up);
  // One tick of timer 10: scrolls, or ends the glide and stops the timer.
  void OnTick(platform::ui::List& list);
  // Handles the wheel and timer 10 for a list whose mouse input is on;
  // false for every other event (the list's own handling takes it).
  bool HandleEvent(platform::ui::List& list, platform::ui::UIEvent& event);

  double Speed() const { return speed_; }
  int Total() const { return total_; }
  int Left() const { return left_; }

 private:
  // (left / total)^2 x speed, before truncation; 0 when no glide runs.
  double Residual() const;
  void Stop(platform::ui::List& list);

  Rule rule_;
  double speed_ = 0;  // whole numbers under kSessionList
  int total_ = 0, left_ = 0;
};

}  // namespace orv::winclient::ui::view

#pragma once
// Structure checks of a screenshot, never pixels against a stored picture:
// its size, the colour at a control's centre, ink inside a rectangle, a
// rectangle that shows only its parent's background.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/attributes.h"

namespace orv::testing {

class ScreenshotCheck {
 public:
  // Loads the PNG; loaded() tells whether it could be read.
  explicit ScreenshotCheck(const std::string& png_path);
  bool loaded() const { return width_ > 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  // 0xRRGGBB at (x, y); 0 outside.
  uint32_t At(int x, int y) const;
  // The colour at the rectangle's centre is `rgb` within `tolerance` per channel.
  bool ColorAtCentre(const platform::ui::Rect& r, uint32_t rgb, int tolerance = 8) const;
  // Pixels inside `r` that differ from `background` by more than `tolerance` on some channel.
  int InkCount(const platform::ui::Rect& r, uint32_t background, int tolerance = 40) const;
  // Every pixel inside `r` is `background` within `tolerance`.
  bool OnlyBackground(const platform::ui::Rect& r, uint32_t background, int tolerance = 8) const {
    return InkCount(r, background, tolerance) == 0;
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> rgb_;
};

}  // namespace orv::testing

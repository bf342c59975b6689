// The size arithmetic of reduced copies and square crops, apart from the
// pixels so that it can be checked on its own. Pure functions; any thread.
#pragma once

namespace platform {

struct SquareCrop {
  unsigned left = 0;
  unsigned top = 0;
  unsigned side = 0;  // 0 for an empty image
};

// The centred square of the shorter side (the odd pixel goes to the right
// or the bottom).
SquareCrop CenteredSquare(unsigned width, unsigned height);

// The size of a copy at most max_width wide (0: the same size), never
// enlarged; the height keeps the ratio, rounded down, and is at least 1.
void ThumbnailSize(unsigned width, unsigned height, unsigned max_width, unsigned* out_width, unsigned* out_height);

}  // namespace platform

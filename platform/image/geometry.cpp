/*
 * Works out crop squares and reduced sizes in whole numbers, rounding its divisions down.
 */
#include "platform/image/geometry.h"

#include <cstdint>

namespace platform {

SquareCrop CenteredSquare(unsigned width, unsigned height) {
  SquareCrop crop;
  if (width < height) {
    crop.side = width;
    crop.top = (height - width) / 2;
  } else {
    crop.side = height;
    crop.left = (width - height) / 2;
  }
  return crop;
}

void ThumbnailSize(unsigned width, unsigned height, unsigned max_width, unsigned* out_width, unsigned* out_height) {
  unsigned w = width, h = height;
  if (max_width != 0 && width >= max_width && width > 0) {
    w = max_width;
    // Widened to 64 bits because height * max_width can pass 32 bits; 4000 x 3000 at max_width 320
    // gives 3000 * 320 / 4000 = 240.
    const uint64_t scaled = static_cast<uint64_t>(height) * max_width / width;  // <= height
    h = scaled == 0 ? 1 : static_cast<unsigned>(scaled);  // a very wide strip keeps one row
  }
  *out_width = w;
  *out_height = h;
}

}  // namespace platform

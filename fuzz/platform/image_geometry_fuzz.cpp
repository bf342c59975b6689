// The crop and size arithmetic: the square lies inside the image and is
// centred; a reduced copy is never wider than asked, never enlarged, never
// empty, and keeps the ratio within one row.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/image/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  uint32_t v[3];
  std::memcpy(v, data, sizeof v);
  const unsigned w = v[0], h = v[1], max = v[2];
  const platform::SquareCrop c = platform::CenteredSquare(w, h);
  if (c.side != (w < h ? w : h)) __builtin_trap();
  if (uint64_t{c.left} + c.side > w || uint64_t{c.top} + c.side > h) __builtin_trap();
  if (c.left != (w - c.side) / 2 || c.top != (h - c.side) / 2) __builtin_trap();
  if (w == 0 || h == 0) return 0;
  unsigned tw = 0, th = 0;
  platform::ThumbnailSize(w, h, max, &tw, &th);
  if (th == 0 || tw == 0 || tw > w || th > h) __builtin_trap();
  if (max != 0 && tw > max) __builtin_trap();
  if (max == 0 || w < max) {
    if (tw != w || th != h) __builtin_trap();
  } else {
    // th = floor(h * max / w), at least 1.
    const uint64_t exact = uint64_t{h} * max;
    if (uint64_t{th} * w > exact && th != 1) __builtin_trap();
    if ((uint64_t{th} + 1) * w <= exact) __builtin_trap();
  }
  return 0;
}

/*
 * Decodes a PNG once into a packed array of 0xRRGGBB values, and the colour queries then read only
 * that array. They share one bounds-checked lookup and one comparison per channel, so no query
 * touches the image library again.
 */
#include "tests/support/screenshot_check.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>

namespace orv::testing {
namespace {

bool Near(uint32_t a, uint32_t b, int tolerance) {
  // Shifts 0, 8 and 16 pick blue, green and red. The limit is inclusive: 0x10 against 0x18 passes
  // at tolerance 8.
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

}  // namespace

ScreenshotCheck::ScreenshotCheck(const std::string& png_path) {
  GdkPixbuf* p = gdk_pixbuf_new_from_file(png_path.c_str(), nullptr);
  if (!p) return;
  width_ = gdk_pixbuf_get_width(p);
  height_ = gdk_pixbuf_get_height(p);
  const int stride = gdk_pixbuf_get_rowstride(p), channels = gdk_pixbuf_get_n_channels(p);
  const guchar* px = gdk_pixbuf_read_pixels(p);
  rgb_.resize(static_cast<size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      // Rows may be padded, so they are stepped by stride, not by width * channels. A fourth
      // channel (alpha) is skipped.
      const guchar* q = px + y * stride + x * channels;
      rgb_[static_cast<size_t>(y) * width_ + x] = (uint32_t{q[0]} << 16) | (uint32_t{q[1]} << 8) | q[2];
    }
  g_object_unref(p);
}

uint32_t ScreenshotCheck::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return rgb_[static_cast<size_t>(y) * width_ + x];
}

bool ScreenshotCheck::ColorAtCentre(const platform::ui::Rect& r, uint32_t rgb, int tolerance) const {
  return Near(At((r.left + r.right) / 2, (r.top + r.bottom) / 2), rgb & 0xFFFFFF, tolerance);
}

int ScreenshotCheck::InkCount(const platform::ui::Rect& r, uint32_t background, int tolerance) const {
  int ink = 0;
  // Clipped to the picture, with right and bottom exclusive.
  for (int y = std::max(0, r.top); y < std::min(height_, r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(width_, r.right); ++x)
      if (!Near(At(x, y), background & 0xFFFFFF, tolerance)) ++ink;
  return ink;
}

}  // namespace orv::testing

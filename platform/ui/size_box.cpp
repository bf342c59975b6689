/*
 * Turns a pointer position into a resize hit, a hit into a sizing edge, and a hit with a drag
 * distance into a new rectangle. The functions keep no state: the caller holds on to the hit and
 * the starting rectangle and passes the total movement each time, so clamping errors don't add up.
 */
#include "platform/ui/size_box.h"

#include <algorithm>

#include "platform/ui/messages.h"

namespace platform::ui {

int64_t SizeBoxHit(const Rect& box, Size client, int x, int y) {
  if (x < 0 || y < 0 || x >= client.cx || y >= client.cy) return kHitClient;
  // -1: the left (top) band, +1: the right (bottom) one, 0: neither.
  int h = x < box.left ? -1 : x >= client.cx - box.right ? 1 : 0;
  int v = y < box.top ? -1 : y >= client.cy - box.bottom ? 1 : 0;
  if (h == 0 && v == 0) return kHitClient;
  // Near a corner along an edge counts as the corner (where that side sizes at all).
  if (v == 0) {
    // With 4-pixel bands, a press at (2, 6) lies in the left band and below the top one, but 6 <
    // max(4, 8) makes it the top-left corner.
    if (box.top > 0 && y < std::max(box.top, kCornerReach)) v = -1;
    else if (box.bottom > 0 && y >= client.cy - std::max(box.bottom, kCornerReach)) v = 1;
  } else if (h == 0) {
    if (box.left > 0 && x < std::max(box.left, kCornerReach)) h = -1;
    else if (box.right > 0 && x >= client.cx - std::max(box.right, kCornerReach)) h = 1;
  }
  // Rows go by v, columns by h, each shifted from -1..1 to 0..2.
  static constexpr int64_t kByPlace[3][3] = {{kHitTopLeft, kHitTop, kHitTopRight},
                                             {kHitLeft, kHitClient, kHitRight},
                                             {kHitBottomLeft, kHitBottom, kHitBottomRight}};
  return kByPlace[v + 1][h + 1];
}

uint64_t SizingEdge(int64_t hit) {
  switch (hit) {
    case kHitLeft: return kSizingLeft;
    case kHitRight: return kSizingRight;
    case kHitTop: return kSizingTop;
    case kHitTopLeft: return kSizingTopLeft;
    case kHitTopRight: return kSizingTopRight;
    case kHitBottom: return kSizingBottom;
    case kHitBottomLeft: return kSizingBottomLeft;
    case kHitBottomRight: return kSizingBottomRight;
    default: return 0;
  }
}

namespace {

// The length between a moving edge and a fixed one, within the limits.
int Limited(int length, int min, int max) {
  // The maximum is applied first, so the minimum wins when the two conflict: length 50 with min 80
  // and max 60 gives 80.
  if (max > 0) length = std::min(length, max);
  return std::max({length, min, 1});
}

}  // namespace

Rect ResizedRect(const Rect& start, int64_t hit, int dx, int dy, const MinMaxInfo& limits) {
  const bool left = hit == kHitLeft || hit == kHitTopLeft || hit == kHitBottomLeft;
  const bool right = hit == kHitRight || hit == kHitTopRight || hit == kHitBottomRight;
  const bool top = hit == kHitTop || hit == kHitTopLeft || hit == kHitTopRight;
  const bool bottom = hit == kHitBottom || hit == kHitBottomLeft || hit == kHitBottomRight;
  Rect r = start;
  // Measured back from the fixed right edge: width 100, dx 30 and a minimum of 80 move the left
  // edge by 20, not 30.
  if (left) r.left = r.right - Limited(start.Width() - dx, limits.min_track.cx, limits.max_track.cx);
  if (right) r.right = r.left + Limited(start.Width() + dx, limits.min_track.cx, limits.max_track.cx);
  if (top) r.top = r.bottom - Limited(start.Height() - dy, limits.min_track.cy, limits.max_track.cy);
  if (bottom) r.bottom = r.top + Limited(start.Height() + dy, limits.min_track.cy, limits.max_track.cy);
  return r;
}

}  // namespace platform::ui

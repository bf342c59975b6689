#pragma once
// The attribute texts of layouts: rectangles "l,t,r,b", sizes "w,h", colours
// "#AARRGGBB" / "0xAARRGGBB" (six digits mean opaque), booleans "true"/"false"
// and images ("file='a.png' source='0,0,10,10' corner='2,2,2,2' fade='128'",
// a bare path meaning file). Every parser refuses malformed text with false.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

struct Size {
  int cx = 0, cy = 0;
  bool operator==(const Size& o) const { return cx == o.cx && cy == o.cy; }
};

struct ImageSpec {
  std::string file;
  Rect source, dest, corner;
  bool has_source = false, has_dest = false;
  int fade = 255;
};

bool ParseInt(std::string_view text, int* out);
bool ParseRect(std::string_view text, Rect* out);
bool ParseSize(std::string_view text, Size* out);
bool ParseColor(std::string_view text, uint32_t* argb);
bool ParseBool(std::string_view text, bool* out);
bool ParseImage(std::string_view text, ImageSpec* out);

// `name="value" name2="value2"`, as a class's Default carries; false on a
// malformed list (what was read before the fault is kept in `out`).
bool ParseAttributeList(std::string_view text, std::vector<std::pair<std::string, std::string>>* out);

}  // namespace platform::ui

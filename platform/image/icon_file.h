// The icon container of one PNG-compressed entry: the form this client writes
// (a 32-bit image with its alpha, readable by the common icon readers) and
// the form its reader takes back. Pure functions on bytes; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The largest side an icon entry can name.
constexpr unsigned kMaxIconSide = 256;

// An icon file holding `png` as its one entry of width x height pixels at 32
// bits; empty when a side is 0 or above kMaxIconSide, or `png` is empty.
std::string MakePngIcon(std::string_view png, unsigned width, unsigned height);

// The first entry of an icon file when it is PNG-compressed: its bytes (a
// view into `icon`) and the sides its directory gives (0 stands for 256).
// False for anything else: a short or malformed directory, an entry outside
// the file, a bitmap entry.
bool FindIconPng(std::string_view icon, std::string_view* png, unsigned* width, unsigned* height);

}  // namespace platform

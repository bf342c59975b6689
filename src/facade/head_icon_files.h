// The derived files of a head image: from the original, cropped to its
// centred square and not turned by its EXIF orientation, the large (at most
// 128 wide), small (42) and icon (128, ".ico") variants, each made only when
// it is missing. Every file goes through a temporary name and a rename, so
// several threads may check one user at once and a killed writer leaves no
// half file under a variant's name.
#pragma once

#include <string>

#include "facade/contact_records.h"

namespace head_icons {

constexpr unsigned kLargeWidth = 128;
constexpr unsigned kSmallWidth = 42;
constexpr unsigned kIconWidth = 128;

struct Defaults {
  std::wstring head_image;   // for large and small
  std::wstring person_icon;  // for the icon
};

// Makes the missing variants of paths.original (an empty file counts as
// missing). Without the original: large and small become the default head
// image, the icon the default person icon, and the result is false. A
// variant that cannot be made (or has no path) takes its default. True when
// the original exists. Blocks on disk I/O and image coding.
bool CheckFiles(HeadIconPaths& paths, const Defaults& defaults);

}  // namespace head_icons

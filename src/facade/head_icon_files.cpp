#include "facade/head_icon_files.h"

#include <optional>

#include "common/image_file.h"
#include "common/ov_utils.h"

namespace head_icons {

bool CheckFiles(HeadIconPaths& paths, const Defaults& defaults) {
  if (paths.original.empty() || !COvUtils::IsFileExist(paths.original, false)) {
    paths.large = defaults.head_image;
    paths.small = defaults.head_image;
    paths.icon = defaults.person_icon;
    return false;
  }
  struct Variant {
    std::wstring* path;
    unsigned width;
    const std::wstring* fallback;
  };
  const Variant variants[] = {
      {&paths.large, kLargeWidth, &defaults.head_image},
      {&paths.small, kSmallWidth, &defaults.head_image},
      {&paths.icon, kIconWidth, &defaults.person_icon},
  };
  // Made only when a variant is missing: an image object costs an
  // allocation in the library even when empty.
  std::optional<CImageFile> image;
  bool loaded = false;
  for (const Variant& v : variants) {
    // An empty target would write over the original itself.
    if (!v.path->empty() && COvUtils::IsFileExist(*v.path, false)) continue;
    if (!image) {
      image.emplace();
      loaded = image->Load(paths.original);
      if (loaded) image->CropToSquare();
    }
    // Head images keep their pixels as they are: no EXIF turn. An existing
    // file (another thread's) is kept.
    if (!loaded || v.path->empty() || !image->SaveThumbnail(v.width, *v.path, false, false)) *v.path = *v.fallback;
  }
  return true;
}

}  // namespace head_icons

#pragma once
// The one cache of images the painter draws: each file is decoded once
// (gdk-pixbuf) into a cairo surface and kept for the process. Skin images
// are trusted files of the program; any other file must first pass the image
// layer's limits on its header. A file that cannot be drawn (missing,
// truncated, not an image, too large) is remembered as such and logged once.
// UI thread only.
#include <cairo.h>

#include <map>
#include <string>

namespace platform::ui::gtk {

class ImageCache {
 public:
  ImageCache() = default;
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The surface of `file` (relative to `skin_folder` unless absolute), or
  // null when it cannot be drawn. The cache owns it.
  cairo_surface_t* Get(const std::string& skin_folder, const std::string& file);
  // The file's full path as Get reads it.
  static std::string Resolve(const std::string& skin_folder, const std::string& file);
  size_t Size() const { return entries_.size(); }

 private:
  std::map<std::string, cairo_surface_t*> entries_;  // null: known bad
};

}  // namespace platform::ui::gtk

/*
 * Turns image files into cairo surfaces and keeps them in a map under their resolved path. Only a
 * miss in the map tests the path against the skin folder, decodes the file and converts the
 * pixbuf. A failure is stored too, so a file that turns up later under a path that failed is not
 * tried again.
 */
#include "platform/ui/gtk/image_cache.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include "platform/image/image.h"
#include "platform/ui/ui_log.h"

namespace platform::ui::gtk {
namespace {

// A comparison of text alone. The added slash keeps the folder /skin from matching /skin2/a.png.
bool InsideFolder(const std::string& folder, const std::string& path) {
  if (folder.empty()) return false;
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, base.size(), base) == 0 && path.find("/../") == std::string::npos;
}

// Decodes the file; for a file from outside the skin its header is checked
// against the image layer's limits before a pixel is decoded.
GdkPixbuf* Decode(const std::string& path, bool trusted, std::string* why) {
  if (!trusted) {
    int w = 0, h = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h)) {
      *why = "not an image";
      return nullptr;
    }
    const ImageLimits limits = GetImageLimits();
    // The signs are tested before the casts, which would turn a negative side into a huge one. The
    // product is taken in 64 bits because 70000 x 70000 would wrap in 32.
    if (w <= 0 || h <= 0 || static_cast<unsigned>(w) > limits.max_side || static_cast<unsigned>(h) > limits.max_side ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > limits.max_pixels) {
      *why = "beyond the image limits";
      return nullptr;
    }
  }
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    *why = error ? error->message : "cannot be decoded";
    if (error) g_error_free(error);
  }
  return pixbuf;
}

}  // namespace

ImageCache::~ImageCache() {
  for (auto& e : entries_)
    if (e.second) cairo_surface_destroy(e.second);
}

// Folder /skin and file a.png give /skin/a.png.
std::string ImageCache::Resolve(const std::string& skin_folder, const std::string& file) {
  if (file.empty() || file[0] == '/' || skin_folder.empty()) return file;
  return skin_folder + "/" + file;
}

cairo_surface_t* ImageCache::Get(const std::string& skin_folder, const std::string& file) {
  if (file.empty()) return nullptr;
  const std::string path = Resolve(skin_folder, file);
  auto it = entries_.find(path);
  if (it != entries_.end()) return it->second;
  // A relative name that climbs out of the skin ("../") is no skin file.
  const bool trusted = InsideFolder(skin_folder, path);
  std::string why;
  cairo_surface_t* surface = nullptr;
  if (GdkPixbuf* pixbuf = Decode(path, trusted, &why)) {
    surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
    g_object_unref(pixbuf);
    // Cairo reports failure through a surface in an error state, not through null, so the status
    // decides. The error surface must still be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      surface = nullptr;
      why = "no surface";
    }
  }
  if (!surface) Log(LogLevel::kWarning, "image " + path + " is not drawn: " + why);
  entries_[path] = surface;
  return surface;
}

}  // namespace platform::ui::gtk

/*
 * Loads square icons from image files and remembers which ones a window has. Loading picks the
 * format by extension, decodes, resamples if needed and reorders the pixels; a failed step gives
 * null. Host and icon map are thread-local, so installing the host, setting icons and reading them
 * back must happen on one thread.
 */
#include "platform/ui/icons.h"

#include <map>

#include "platform/ui/service_log.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

struct WindowIcons {
  std::shared_ptr<const Icon> big, small;
};

struct State {
  IconHost* host = nullptr;
  std::map<WindowHandle, WindowIcons> icons;
};

State& TheState() {
  thread_local State s;
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

ImageFormat ImageFormatOfPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder, so /a.b/icon has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return kImageUnknown;
  const std::string ext = Lower(path.substr(dot + 1));
  if (ext == "png") return kImagePng;
  if (ext == "ico") return kImageIco;
  if (ext == "gif") return kImageGif;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return kImageJpeg;
  if (ext == "bmp") return kImageBmp;
  return kImageUnknown;
}

std::shared_ptr<const Icon> LoadIconFile(const std::string& path, unsigned size) {
  const ImageFormat format = ImageFormatOfPath(path);
  if (size == 0 || (format != kImagePng && format != kImageIco)) return nullptr;
  Image image;
  if (!image.Load(path, format)) return nullptr;
  Image scaled;
  const Image* use = &image;
  if (image.Width() != size || image.Height() != size) {
    if (!image.Resample(size, size, &scaled)) return nullptr;
    use = &scaled;
  }
  std::vector<uint8_t> bgra;
  // The length must be exact: size 16 needs 16 * 16 * 4 = 1024 bytes.
  if (!use->ReadPixels(&bgra) || bgra.size() != static_cast<size_t>(size) * size * 4) return nullptr;
  auto icon = std::make_shared<Icon>();
  icon->size = size;
  icon->path = path;
  icon->rgba = std::move(bgra);
  // Swaps the first and third byte of each pixel, turning B, G, R, A into R, G, B, A.
  for (size_t i = 0; i + 3 < icon->rgba.size(); i += 4) std::swap(icon->rgba[i], icon->rgba[i + 2]);
  return icon;
}

// Folder /app and number 7 give /app/res/7.png. Zero or a negative number gives an empty path,
// which LoadIconResource turns into null.
std::string IconResourcePath(int number) {
  if (number <= 0) return "";
  std::string folder = GetResourcePath();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "res/" + std::to_string(number) + ".png";
}

std::shared_ptr<const Icon> LoadIconResource(int number, unsigned size) {
  const std::string path = IconResourcePath(number);
  return path.empty() ? nullptr : LoadIconFile(path, size);
}

bool SetWindowIcons(WindowHandle window, std::shared_ptr<const Icon> big, std::shared_ptr<const Icon> small) {
  Window* w = Window::FromHandle(window);
  if (!w) return false;
  State& s = TheState();
  // Windows that are gone drop their icons here.
  for (auto it = s.icons.begin(); it != s.icons.end();)
    it = Window::FromHandle(it->first) ? std::next(it) : s.icons.erase(it);
  // Must come before the moves into the map below, which leave big and small empty. A null icon is
  // passed on as null and replaces the earlier one.
  if (s.host) s.host->SetIcons(window, big.get(), small.get());
  Json::Value e;
  e["window"] = static_cast<Json::UInt64>(window);
  e["big"] = big ? big->path : "";
  e["small"] = small ? small->path : "";
  RecordServiceUse("icon", "set", e);
  s.icons[window] = WindowIcons{std::move(big), std::move(small)};
  return true;
}

std::shared_ptr<const Icon> GetWindowIcon(WindowHandle window, bool big) {
  State& s = TheState();
  auto it = s.icons.find(window);
  // Entries of closed windows stay until the next SetWindowIcons, so the handle is checked here
  // too.
  if (it == s.icons.end() || !Window::FromHandle(window)) return nullptr;
  return big ? it->second.big : it->second.small;
}

void InstallIconHost(IconHost* host) { TheState().host = host; }

}  // namespace platform::ui

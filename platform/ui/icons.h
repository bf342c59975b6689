#pragma once
// Icons: a PNG or ICO file decoded by the image layer (with its limits) and
// resized to a square of the asked size. The icon numbers of the client
// ("resource 101") are files res/<number>.png in the skin folder; number 0
// means no picture. A window takes a big and a small icon.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/uithread/window.h"

namespace platform::ui {

struct Icon {
  unsigned size = 0;          // width and height
  std::vector<uint8_t> rgba;  // size * size * 4 bytes
  std::string path;           // the file it came from
};

// The image layer's format for a file's extension (any case); unknown for others.
ImageFormat ImageFormatOfPath(const std::string& path);

// Null when the file is missing, is neither PNG nor ICO, does not decode, or size is 0.
std::shared_ptr<const Icon> LoadIconFile(const std::string& path, unsigned size);
// The file of an icon number in the skin folder; "" for 0 or a negative number.
std::string IconResourcePath(int number);
std::shared_ptr<const Icon> LoadIconResource(int number, unsigned size);

// Sets a window's big and small icons (either may be null: none). False when
// the handle names no window of this thread. Recorded (service "icon").
bool SetWindowIcons(WindowHandle window, std::shared_ptr<const Icon> big, std::shared_ptr<const Icon> small);
// The icons a window was given last (nulls when none).
std::shared_ptr<const Icon> GetWindowIcon(WindowHandle window, bool big);

// What a backend does with a window's icons.
class IconHost {
 public:
  virtual ~IconHost() = default;
  virtual void SetIcons(WindowHandle window, const Icon* big, const Icon* small) = 0;
};
void InstallIconHost(IconHost* host);  // null: headless (kept and recorded only)

}  // namespace platform::ui

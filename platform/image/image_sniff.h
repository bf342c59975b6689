// Telling a picture by its first bytes, whatever its name says.
#pragma once

#include <string>
#include <string_view>

#include "platform/image/image.h"

namespace platform {

// The format whose signature starts `head` (PNG, JPEG, GIF, BMP, ICO,
// TIFF), or kImageUnknown.
ImageFormat ImageFormatOfBytes(std::string_view head);
// The same for the first bytes of the file at `path` (UTF-8); kImageUnknown
// when it cannot be read.
ImageFormat ImageFormatOfFile(const std::string& path);

}  // namespace platform

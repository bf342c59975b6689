// Reading and patching the few EXIF fields the image layer needs, on the raw
// EXIF block of a JPEG ("Exif\0\0" followed by a TIFF structure). The block
// comes from outside: every offset is checked, and a malformed block is
// reported as such, never read past its end.
#pragma once

#include <string>

namespace platform {

// The orientation tag (1..8) of IFD0; 0 when the block has none or is malformed.
int ExifOrientation(const std::string& block);

// Rewrites, where the block already holds them, the orientation (when
// orientation is not 0) and the image width and height tags of IFD0 and of
// the EXIF sub-IFD. False when the block is malformed (it is then unchanged).
bool PatchExif(std::string* block, unsigned width, unsigned height, int orientation);

}  // namespace platform

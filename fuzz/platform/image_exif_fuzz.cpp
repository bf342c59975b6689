// The EXIF block of a received JPEG: reading the orientation and patching the
// size never reads or writes past the block, a refused patch leaves it as it
// was, and an accepted one keeps its length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/image/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const int orientation = platform::ExifOrientation(input);
  if (orientation < 0 || orientation > 8) __builtin_trap();
  std::string block = input;
  if (!platform::PatchExif(&block, 1280, 853, 1)) {
    if (block != input) __builtin_trap();
  } else {
    if (block.size() != input.size()) __builtin_trap();
    if (orientation != 0 && platform::ExifOrientation(block) != 1) __builtin_trap();
  }
  return 0;
}

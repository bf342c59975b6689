// The icon container: the reader never reads past its input and hands out
// only a view inside it; what the writer makes of the found entry reads
// back as the same entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/image/icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view png;
  unsigned w = 0, h = 0;
  if (platform::FindIconPng(input, &png, &w, &h)) {
    if (png.data() < input.data() || png.data() + png.size() > input.data() + input.size()) __builtin_trap();
    if (w == 0 || h == 0 || w > platform::kMaxIconSide || h > platform::kMaxIconSide) __builtin_trap();
    const std::string again = platform::MakePngIcon(png, w, h);
    std::string_view back;
    unsigned bw = 0, bh = 0;
    if (!platform::FindIconPng(again, &back, &bw, &bh) || back != png || bw != w || bh != h) __builtin_trap();
  }
  // Any bytes as an entry: written and found whole when they are a PNG.
  if (size > 2) {
    const unsigned side = 1 + data[0];
    const std::string icon = platform::MakePngIcon(input.substr(2), side, 1 + data[1]);
    std::string_view back;
    const bool found = platform::FindIconPng(icon, &back, &w, &h);
    const bool is_png = input.substr(2).rfind(std::string_view("\x89PNG\r\n\x1a\n", 8), 0) == 0;
    if (found != is_png) __builtin_trap();
    if (found && (back != input.substr(2) || w != side)) __builtin_trap();
  }
  return 0;
}

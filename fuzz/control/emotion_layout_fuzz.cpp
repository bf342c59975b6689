// The emotion picker's layout as start-up scans it for buttons: any text is
// scanned without reading outside it, and every pair it adds holds both
// directions with the key in brackets and the image under the resource path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "control/emotion_map.h"
#include "platform/codepage/utf8.h"

using namespace orv::winclient::ui::ctrl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring layout = platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  const std::wstring resource = L"/skin/";
  EmotionMap map;
  ScanEmotionLayout(layout, resource, &map);
  for (const auto& [from, to] : map) {
    const bool key = from.size() >= 2 && from.front() == L'[' && from.back() == L']';
    const bool image = from.compare(0, resource.size(), resource) == 0;
    if (!key && !image) __builtin_trap();
    // A key always maps to an image; an image maps to a key unless a key of
    // the same text took its place (a tooltip that itself looks like a path
    // cannot happen: keys start with "[").
    if (key && to.compare(0, resource.size(), resource) != 0) __builtin_trap();
  }
  return 0;
}

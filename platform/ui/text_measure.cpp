/*
 * Supplies text sizes for layouts, from an installed measurer or from a fixed rule that counts
 * code points and needs no font. The installed pointer is not owned and must outlive its use.
 */
#include "platform/ui/text_measure.h"

#include <atomic>

namespace platform::ui {
namespace {

// Decodes one UTF-8 sequence; a malformed byte counts as one narrow character.
uint32_t NextCodePoint(std::string_view s, size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  // The lead byte gives the number of bytes that follow: 0xE2 means two.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // A sequence cut off by the end of the text is taken byte by byte.
  if (*i + extra >= s.size()) extra = 0;
  uint32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
  for (int k = 1; k <= extra; ++k) {
    unsigned char n = static_cast<unsigned char>(s[*i + k]);
    // Steps over the lead byte alone, so the byte that broke the sequence is decoded afresh.
    if ((n & 0xC0) != 0x80) { ++*i; return '?'; }
    cp = (cp << 6) | (n & 0x3F);
  }
  *i += 1 + extra;
  return cp;
}

std::atomic<const TextMeasurer*> g_measurer{nullptr};
const HeadlessMeasurer g_headless;

}  // namespace

Size HeadlessMeasurer::Measure(const FontSpec& font, std::string_view utf8) const {
  int width = 0;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = NextCodePoint(utf8, &i);
    // At size 12 a Latin letter adds 6 and a Chinese character 12.
    width += cp < 0x1100 ? (font.size + 1) / 2 : font.size;
  }
  return Size{width, font.size + 4};
}

const TextMeasurer& CurrentMeasurer() {
  const TextMeasurer* m = g_measurer.load();
  return m ? *m : g_headless;
}

void InstallMeasurer(const TextMeasurer* measurer) { g_measurer.store(measurer); }

}  // namespace platform::ui

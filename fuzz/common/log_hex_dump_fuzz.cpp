// The hex dump of arbitrary bytes: the right number of lines, every byte shown
// as two hex digits, the character column at one place, whole lines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string>& lines = FreshLogLines();
  WriteHexDumpLog("frame", data, static_cast<unsigned>(size));
  const size_t expect = size > 1000 ? 1 : 1 + (size + 15) / 16;
  if (lines.size() != expect) abort();
  const size_t prefix = 21;  // "yyyy-mm-dd hh:mm:ss: "
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const size_t count = i * 16 <= size ? 16 : size % 16;
    if (l.size() != prefix + 56 + count + 3 || l.compare(l.size() - 3, 3, " \r\n") != 0) abort();
    for (size_t k = 0; k < count; ++k) {
      static const char kHex[] = "0123456789ABCDEF";
      const uint8_t b = data[(i - 1) * 16 + k];
      if (l[prefix + 3 * k] != kHex[b >> 4] || l[prefix + 3 * k + 1] != kHex[b & 15]) abort();
      const char shown = l[prefix + 56 + k];
      const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
      if (shown != (alnum ? static_cast<char>(b) : '.')) abort();
    }
  }
  return 0;
}

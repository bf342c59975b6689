// The hex dump of arbitrary bytes: the right number of lines, every byte shown
// as two hex digits, the character column at one place, whole lines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_manager.h"
#include "platform/debugview/debug_output.h"

namespace {
std::vector<std::string>* g_lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_lines) {
    g_lines = new std::vector<std::string>;
    platform::SetDebugOutputSinkForTesting([](std::string_view t) { g_lines->emplace_back(t); });
    SetLogToDebugView(true);
  }
  g_lines->clear();
  WriteHexDumpLog("frame", data, static_cast<unsigned>(size));
  const size_t expect = size > 1000 ? 1 : 1 + (size + 15) / 16;
  if (g_lines->size() != expect) abort();
  const size_t prefix = 21;  // "yyyy-mm-dd hh:mm:ss: "
  for (size_t i = 1; i < g_lines->size(); ++i) {
    const std::string& l = (*g_lines)[i];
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

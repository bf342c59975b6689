// Arbitrary text passed through the logger's "%s" (never as a format): one
// whole line of valid UTF-8 without NUL, cut at the text limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string>& lines = FreshLogLines();
  const int level = static_cast<int8_t>(data[0]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  WriteLevelLog(level, "%s", text.c_str());
  if (lines.size() != 1) abort();
  const std::string& line = lines[0];
  if (line.size() < 24 || line.compare(line.size() - 3, 3, " \r\n") != 0) abort();
  const std::string body = line.substr(0, line.size() - 3);
  if (body.find('\0') != std::string::npos) abort();
  if (Utf8LineToAnsi(body) != body) abort();  // already valid UTF-8
  if (body.size() > 21 + 39998 * 3) abort();
  return 0;
}

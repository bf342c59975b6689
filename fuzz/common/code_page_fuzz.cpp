// Code-page conversions of arbitrary bytes: the first byte picks the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/code_page.h"
#include "common/ov_utils.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/utf8.h"

namespace {
const int kPages[] = {65001, 936, 54936, 950, 932, 949, 1252, 437, 1200, 12345};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int page = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // UTF-8: decoding then encoding is exactly the repair of invalid sequences.
  const std::wstring wide = platform::Utf8ToWide(bytes);
  const std::string utf8 = platform::WideToUtf8(wide);
  if (utf8 != platform::SanitizeUtf8(bytes)) __builtin_trap();
  if (platform::Utf8ToWide(utf8) != wide) __builtin_trap();

  // Another page: once written, text reads back to what writes the same bytes.
  const std::wstring read = platform::CodePageToWide(bytes, page);
  const std::string written = platform::WideToCodePage(read, page);
  if (platform::WideToCodePage(platform::CodePageToWide(written, page), page) != written)
    __builtin_trap();

  // Arbitrary wide units (lone surrogates, values above U+10FFFF).
  std::wstring units;
  for (size_t i = 1; i + 4 <= size; i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{data[i + k]} << (8 * k);
    units.push_back(static_cast<wchar_t>(v));
  }
  const std::string from_units = platform::WideToUtf8(units);
  if (platform::SanitizeUtf8(from_units) != from_units) __builtin_trap();
  (void)platform::WideToCodePage(units, page);
  (void)COvUtils::WideToNarrow(units, -1);
  (void)COvUtils::NarrowToWide(bytes, page);

  std::string in_place = bytes;
  util::AnsiToUtf8InPlace(in_place);
  util::Utf8ToAnsiInPlace(in_place);
  return 0;
}

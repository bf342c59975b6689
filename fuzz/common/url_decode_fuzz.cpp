// URL decoding of addresses that a web page hands back: never reads past its
// input, always gives valid UTF-8, and undoes encoding exactly (but for
// white space, which all reads back as a space).
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ov_utils.h"
#include "common/url_coding.h"
#include "platform/codepage/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string bytes = UrlDecodeUtf8(input);
  if (bytes.size() > input.size()) __builtin_trap();
  const std::string ansi = UrlDecodeToAnsi(input);
  if (platform::SanitizeUtf8(ansi) != ansi) __builtin_trap();

  const std::wstring wide = platform::Utf8ToWide(input);
  const std::wstring decoded = COvUtils::UrlDecode(wide);
  (void)decoded;
  // Every white-space character is encoded as "+", which decodes as a space.
  std::wstring plain(wide.c_str());
  for (wchar_t& c : plain)
    if (c >= L'\t' && c <= L'\r') c = L' ';
  if (COvUtils::UrlDecode(COvUtils::UrlEncode(plain)) != plain) __builtin_trap();
  return 0;
}

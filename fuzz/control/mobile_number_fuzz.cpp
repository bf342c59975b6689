// The sign-in's mobile-number rule and trims with arbitrary texts: the rule
// answers as a plain digit-by-digit reading of the pattern does (1, then 3x,
// 47, 50-53, 55-59 or 8x, then eight ASCII digits, 11 characters in all),
// whatever the characters are; a trimmed account starts and ends with a
// graphic character or is the text itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/ov_login_rules.h"

namespace ctrl = orv::winclient::ui::ctrl;

namespace {

bool Digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool Expected(const std::wstring& t) {
  if (t.size() != 11 || t[0] != L'1') return false;
  for (wchar_t c : t)
    if (!Digit(c)) return false;
  switch (t[1]) {
    case L'3':
    case L'8':
      return true;
    case L'4':
      return t[2] == L'7';
    case L'5':
      return t[2] != L'4';
    default:
      return false;
  }
}

void Check(const std::wstring& text) {
  if (ctrl::IsMobileNumberText(text) != Expected(text)) std::abort();
  const std::wstring trimmed = ctrl::TrimToGraphic(text);
  if (trimmed != text && (trimmed.empty() || !ctrl::IsGraphicChar(trimmed.front()) ||
                          !ctrl::IsGraphicChar(trimmed.back()) || text.find(trimmed) == std::wstring::npos))
    std::abort();
  // A trimmed mobile number needs the code unless it is a known account.
  if (ctrl::NeedsVerifyCode(trimmed, {trimmed})) std::abort();
  if (ctrl::NeedsVerifyCode(trimmed, {}) != Expected(trimmed)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each byte a character (digits and blanks are easy to reach) ...
  Check(std::wstring(data, data + size));
  // ... and three bytes a code point anywhere in the character range.
  std::wstring wide;
  for (size_t i = 0; i + 2 < size; i += 3)
    wide += static_cast<wchar_t>(((uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2]) % 0x110000u);
  Check(wide);
  return 0;
}

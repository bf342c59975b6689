#include "common/text_case.h"

#include <locale.h>
#include <wctype.h>

namespace {

// A UTF-8 locale object for towlower_l, so the process locale does not matter.
locale_t Utf8Locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::wstring CStringMakeLower(const std::wstring& text) {
  const locale_t loc = Utf8Locale();
  std::wstring out = text;
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c - L'A' + L'a');
    } else if (c >= 0x80 && loc != static_cast<locale_t>(0)) {
      c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc));
    }
  }
  return out;
}

/*
 * Writes digits from last to first into a caller's buffer; the two string functions wrap this with
 * a local one.
 */
#include "common/decimal_text.h"

wchar_t* WriteDecimalBefore(wchar_t* end, int64_t n) {
  wchar_t* at = end;
  // Through unsigned, so that the lowest value has its digits too.
  uint64_t v = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // The body runs once even for 0; -120 stores 0, 2, 1, then the sign.
  do {
    *--at = static_cast<wchar_t>(L'0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) *--at = L'-';
  return at;
}

void AppendDecimal(std::wstring& out, int64_t n) {
  wchar_t digits[kDecimalTextMax];
  wchar_t* const end = digits + kDecimalTextMax;
  out.append(WriteDecimalBefore(end, n), end);
}

std::wstring DecimalText(int64_t n) {
  std::wstring out;
  AppendDecimal(out, n);
  return out;
}

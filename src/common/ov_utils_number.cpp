// COvUtils: reading decimal numbers out of wide text.
#include <cstdint>
#include <limits>

#include "common/ov_utils.h"

namespace {

// The white space of the C locale; the reader must not depend on the locale.
bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

}  // namespace

int64_t COvUtils::ParseInt64Range(const wchar_t* begin, const wchar_t* end) {
  if (begin == nullptr || end == nullptr || end <= begin) return 0;
  const wchar_t* p = begin;
  while (p != end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == L'+' || *p == L'-')) {
    negative = *p == L'-';
    ++p;
  }
  // Accumulate as unsigned so that INT64_MIN itself is exact; past the limit
  // the digits are still consumed but the value stays saturated.
  constexpr uint64_t kPositiveLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const uint64_t limit = negative ? kPositiveLimit + 1 : kPositiveLimit;
  uint64_t value = 0;
  bool saturated = false;
  for (; p != end && *p >= L'0' && *p <= L'9'; ++p) {
    if (saturated) continue;
    const auto digit = static_cast<uint64_t>(*p - L'0');
    if (value > (limit - digit) / 10) {
      value = limit;
      saturated = true;
    } else {
      value = value * 10 + digit;
    }
  }
  if (!negative) return static_cast<int64_t>(value);
  if (value == kPositiveLimit + 1) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(value);
}

int64_t COvUtils::ParseInt64(const std::wstring& text, size_t max) {
  const size_t length = max < text.size() ? max : text.size();
  return ParseInt64Range(text.data(), text.data() + length);
}

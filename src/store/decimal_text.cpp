/*
 * Turns signed decimal text into 32- or 64-bit integers without overflowing. Both widths share one
 * digit loop, bounded by the limits the caller's type supplies.
 */
#include "store/decimal_text.h"

#include <limits>

namespace util {
namespace {

// Accumulates in the negative range, which holds the one extra value.
bool ParseBounded(const std::string& text, int64_t min, int64_t max, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t acc = 0;
  const int64_t floor = negative ? min : -max;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tested before the multiplication, so acc * 10 cannot overflow. With a floor of -2147483647
    // and acc at -214748364, digit 7 gives the bound -214748364 and passes; digit 8 gives
    // -214748363 and is refused.
    if (acc < (floor + digit) / 10) return false;
    acc = acc * 10 - digit;
    if (acc < floor) return false;
  }
  *value = negative ? acc : -acc;
  return true;
}

}  // namespace

bool ParseDecimalInt32(const std::string& text, int32_t* value) {
  int64_t wide = 0;
  if (!ParseBounded(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    &wide)) {
    return false;
  }
  *value = static_cast<int32_t>(wide);
  return true;
}

bool ParseDecimalInt64(const std::string& text, int64_t* value) {
  return ParseBounded(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                      value);
}

}  // namespace util

// Decimal text of integers written straight into wide strings. The standard
// library's std::to_wstring goes through vswprintf, which costs far more
// than the digits themselves where every row of a large list needs some.
#pragma once

#include <cstdint>
#include <string>

// Room WriteDecimalBefore needs: 19 digits and a sign.
constexpr int kDecimalTextMax = 20;

// Writes the decimal form of `n` into the kDecimalTextMax characters before
// `end` (filled from the back) and returns where it begins; for texts made of
// several numbers in one buffer, so that the string is allocated once.
wchar_t* WriteDecimalBefore(wchar_t* end, int64_t n);

// Appends the decimal form of `n` ("-12", "0") to `out`.
void AppendDecimal(std::wstring& out, int64_t n);

// The decimal form of `n`, as std::to_wstring writes it.
std::wstring DecimalText(int64_t n);

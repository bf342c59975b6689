// Decimal text of integers written straight into wide strings. The standard
// library's std::to_wstring goes through vswprintf, which costs far more
// than the digits themselves where every row of a large list needs some.
#pragma once

#include <cstdint>
#include <string>

// Appends the decimal form of `n` ("-12", "0") to `out`.
void AppendDecimal(std::wstring& out, int64_t n);

// The decimal form of `n`, as std::to_wstring writes it.
std::wstring DecimalText(int64_t n);

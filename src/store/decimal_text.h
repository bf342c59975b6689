// Strict reading of the decimal texts in which the store keeps numbers.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// True when `text` is, in full, an optional sign followed by at least one
// digit, and the value fits the type. Nothing else is accepted: no spaces, no
// trailing characters. `value` is untouched on false.
[[nodiscard]] bool ParseDecimalInt32(const std::string& text, int32_t* value);
[[nodiscard]] bool ParseDecimalInt64(const std::string& text, int64_t* value);

}  // namespace util

// Reading decimal numbers out of wide text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/ov_utils.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(ParseInt64, Table) {
  const struct {
    std::wstring text;
    size_t max;
    int64_t value;
  } cases[] = {
      {L"", std::wstring::npos, 0},
      {L"abc", std::wstring::npos, 0},
      {L"1234", std::wstring::npos, 1234},
      {L"-77x9", std::wstring::npos, -77},
      {L"+80", std::wstring::npos, 80},
      {L" \t\n\v\f\r42", std::wstring::npos, 42},
      {L"  -", std::wstring::npos, 0},
      {L"+-5", std::wstring::npos, 0},  // one sign only
      {L"- 5", std::wstring::npos, 0},  // no space after the sign
      {L"\u3000" L"5", std::wstring::npos, 0},  // only the C locale's white space
      {L"\uff15", std::wstring::npos, 0},       // a full-width digit is no digit
      {L"007", std::wstring::npos, 7},
      {L"9223372036854775807", std::wstring::npos, kMax},
      {L"9223372036854775808", std::wstring::npos, kMax},
      {L"99999999999999999999999999", std::wstring::npos, kMax},
      {L"-9223372036854775808", std::wstring::npos, kMin},
      {L"-9223372036854775809", std::wstring::npos, kMin},
      {L"-99999999999999999999999999", std::wstring::npos, kMin},
      {L"12345", 3, 123},
      {L"  12345", 3, 1},  // white space counts towards the limit
      {L"12345", 0, 0},
      {std::wstring(L"12\0" L"34", 5), std::wstring::npos, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(COvUtils::ParseInt64(c.text, c.max), c.value)
        << std::string(c.text.begin(), c.text.end()) << " max " << c.max;
  }
}

TEST(ParseInt64, RangeStopsAtItsEnd) {
  const wchar_t digits[] = L"123456";
  EXPECT_EQ(COvUtils::ParseInt64Range(digits, digits + 2), 12);
  EXPECT_EQ(COvUtils::ParseInt64Range(digits, digits), 0);
  EXPECT_EQ(COvUtils::ParseInt64Range(digits + 2, digits), 0);
  EXPECT_EQ(COvUtils::ParseInt64Range(nullptr, nullptr), 0);
  // A range that ends right after the digits, with nothing readable past it.
  const std::wstring exact = L"42";
  EXPECT_EQ(COvUtils::ParseInt64Range(exact.data(), exact.data() + exact.size()), 42);
}

}  // namespace

// Display texts: file sizes and names shortened in the middle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/ov_utils.h"

namespace {

// Tables of inputs and exact wide texts pin two COvUtils helpers, one for byte counts and one for
// long names. A size moves to the next unit only above 1024 of the current one, so 1024 stays in B
// while 1025 becomes 1KB.
TEST(FormatFileSize, Table) {
  const struct {
    uint64_t size;
    const wchar_t* text;
  } cases[] = {
      {0, L"0B"},
      {1, L"1B"},
      {1024, L"1024B"},
      {1025, L"1KB"},
      {1536, L"1.5KB"},
      {10240, L"10KB"},
      {1048576, L"1024KB"},
      {1048577, L"1MB"},
      {2097152, L"2MB"},
      {1073741824, L"1024MB"},
      {1073741825, L"1GB"},
      {5368709120ULL, L"5GB"},
      {4294967296ULL + 512ULL * 1048576ULL, L"4.5GB"},
      {10ULL * 1073741824ULL, L"10GB"},
      {UINT64_MAX, L"17179869184GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(COvUtils::FormatFileSize(c.size), c.text) << c.size;
}

// The second argument is the tail length, the third the limit on kept characters, dots excluded: 5
// and 12 keep 12 - 5 = 7 leading and 5 trailing characters.
TEST(ShortenMiddle, Table) {
  const std::wstring twenty = L"abcdefghijklmnopqrst";
  EXPECT_EQ(COvUtils::ShortenMiddle(twenty, 5, 12), L"abcdefg...pqrst");
  EXPECT_EQ(COvUtils::ShortenMiddle(twenty, 3, 10), L"abcdefg...rst");
  EXPECT_EQ(COvUtils::ShortenMiddle(L"abcdefghijkl", 5, 12), L"abcdefghijkl");
  EXPECT_EQ(COvUtils::ShortenMiddle(twenty, 30, 12), L"...ijklmnopqrst");  // tail capped
  EXPECT_EQ(COvUtils::ShortenMiddle(L"\u62A5\u544A\u62A5\u544A.docx", 3, 4), L"\u62A5...ocx");
  EXPECT_EQ(COvUtils::ShortenMiddle(twenty, -1, -5), L"...");  // bad bounds do not throw
  EXPECT_EQ(COvUtils::ShortenMiddle(L"", 3, 0), L"");
}

}  // namespace

// Code-page conversions: UTF-8 repair, the legacy double-byte page, and the
// narrow-text helpers of the business layer.
#include <gtest/gtest.h>

#include <string>

#include "common/code_page.h"
#include "common/ov_utils.h"
#include "common/text_case.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/utf8.h"

namespace {

using namespace std::string_literals;

// Both members are string objects, not pointers, so their length is kept and a case may contain a
// NUL.
struct BytesToWideCase {
  std::string bytes;
  std::wstring wide;
};

// An incomplete but so far valid prefix becomes one U+FFFD, while a byte that can't start or
// continue a sequence gets its own. E4 B8 thus gives one, but ED A0 80 gives three, because A0 may
// not follow ED. In "\xE4\xB8" "a" the literal is split because the hex escape would otherwise
// take in the "a".
TEST(Utf8, DecodesAndReplacesInvalidSequences) {
  const BytesToWideCase cases[] = {
      {"abc", L"abc"},
      {"\xC3\xA9", L"\u00E9"},
      {"\xE4\xB8\xAD", L"\u4E2D"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},        // one unit, not a surrogate pair
      {"a\0b"s, L"a\0b"s},                        // the platform layer keeps NULs
      {"\xFF", L"\uFFFD"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},              // overlong "/"
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE4\xB8", L"\uFFFD"},                    // cut short at the end
      {"\xE4\xB8" "a", L"\uFFFD" L"a"},
      {"\xF0\x9F\x98", L"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToWide(c.bytes), c.wide) << c.bytes;
    EXPECT_EQ(platform::CodePageToWide(c.bytes, platform::kCodePageUtf8), c.wide) << c.bytes;
  }
}

TEST(Utf8, EncodesScalarValuesAndJoinsSurrogatePairs) {
  EXPECT_EQ(platform::WideToUtf8(L"a\u4E2D\U0001F600"), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  const std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)};
  EXPECT_EQ(platform::WideToUtf8(pair), "\xF0\x9F\x98\x80");
  // The high half is followed by "b" and the low half has nothing before it to join, so each is
  // replaced separately.
  const std::wstring lone = {L'a', wchar_t(0xD83D), L'b', wchar_t(0xDE00)};
  EXPECT_EQ(platform::WideToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // 0x110000 is one past the last code point, U+10FFFF.
  EXPECT_EQ(platform::WideToUtf8(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::SanitizeUtf8("ok\xE4\xB8\xAD\xFF"), "ok\xE4\xB8\xAD\xEF\xBF\xBD");
}

TEST(LegacyCodePage, MatchesTheWindowsDoubleBytePage) {
  // The legacy page is state shared by the whole process, so this also fails if an earlier test
  // left another page set.
  ASSERT_EQ(platform::LegacyCodePage(), 936);
  struct Case {
    std::wstring wide;
    std::string bytes;
  } const cases[] = {
      {L"abc", "abc"},
      {L"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      {L"\u20AC", "\x80"},                     // the euro sign is one byte in 936
      {L"a\U0001F600b", "a?b"},                // outside the page: its default character
      {L"\uD55C", "?"},                         // Hangul is not in 936
      {std::wstring{L'x', wchar_t(0xDC00)}, "x?"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::WideToCodePage(c.wide, 936), c.bytes);
  EXPECT_EQ(platform::CodePageToWide("\xD6\xD0\xCE\xC4", 936), L"\u4E2D\u6587");
  // FF is no lead byte, so it is replaced alone and the "b" after it survives.
  EXPECT_EQ(platform::CodePageToWide("a\xFF" "b", 936), L"a\uFFFDb");
  EXPECT_EQ(platform::CodePageToWide("a\xD6", 936), L"a\uFFFD");  // lead byte at the end
}

TEST(LegacyCodePage, SettingRefusesUnknownPages) {
  EXPECT_FALSE(platform::IsKnownCodePage(12345));
  // An unknown page gives an empty text, which by itself looks the same as converting an empty
  // input.
  EXPECT_EQ(platform::WideToCodePage(L"abc", 12345), "");
  EXPECT_EQ(platform::CodePageToWide("abc", 12345), L"");
  EXPECT_FALSE(platform::SetLegacyCodePage(12345));
  EXPECT_EQ(platform::LegacyCodePage(), 936);
  ASSERT_TRUE(platform::SetLegacyCodePage(1252));
  // A failed EXPECT lets the test go on, so the page is still set back to 936 below for the tests
  // that follow.
  EXPECT_EQ(platform::WideToCodePage(L"\u00E9", platform::LegacyCodePage()), "\xE9");
  ASSERT_TRUE(platform::SetLegacyCodePage(936));
}

TEST(OvUtilsCodePage, SystemSelectorIsUtf8AndResultsStopAtNul) {
  EXPECT_EQ(COvUtils::GetSystemCodePage(), 65001);
  EXPECT_EQ(COvUtils::WideToNarrow(L"\u4E2D", -1), "\xE4\xB8\xAD");
  EXPECT_EQ(COvUtils::WideToNarrow(L"\u4E2D", 65001), "\xE4\xB8\xAD");
  EXPECT_EQ(COvUtils::WideToNarrow(L"\u4E2D", 936), "\xD6\xD0");
  // These selectors mean UTF-8 here and do not follow the legacy page, which is 936 in the tests
  // above.
  for (const int symbolic : {0, 1, 3}) {  // CP_ACP, CP_OEMCP, CP_THREAD_ACP
    EXPECT_EQ(COvUtils::WideToNarrow(L"\u4E2D", symbolic), "\xE4\xB8\xAD");
    EXPECT_EQ(COvUtils::NarrowToWide("\xE4\xB8\xAD", symbolic), L"\u4E2D");
  }
  EXPECT_EQ(COvUtils::NarrowToWide("\xE4\xB8\xAD", -1), L"\u4E2D");
  EXPECT_EQ(COvUtils::NarrowToWide("\xD6\xD0", 936), L"\u4E2D");
  // Unlike the platform functions, which keep NULs, these helpers cut the result at the first one.
  EXPECT_EQ(COvUtils::WideToNarrow(L"ab\0cd"s, -1), "ab");
  EXPECT_EQ(COvUtils::NarrowToWide("ab\0cd"s, -1), L"ab");
  EXPECT_EQ(COvUtils::WideToNarrow(L"", -1), "");
}

// The returned number is the length of the new text in bytes. "a\xFF" grows from 2 bytes to 4,
// because the bad byte becomes the three bytes EF BF BD; "ab\0cd" shrinks to 2, since the text
// ends at the NUL.
TEST(AnsiUtf8InPlace, EmptyStaysEmptyAndInvalidBytesAreRepaired) {
  std::string empty;
  EXPECT_EQ(util::AnsiToUtf8InPlace(empty), 0);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(util::Utf8ToAnsiInPlace(empty), 0);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(util::Utf8ToAnsiCopy(""), "");

  std::string text = "a\xE4\xB8\xAD";
  EXPECT_EQ(util::AnsiToUtf8InPlace(text), 4);
  EXPECT_EQ(text, "a\xE4\xB8\xAD");
  std::string bad = "a\xFF";
  EXPECT_EQ(util::AnsiToUtf8InPlace(bad), 4);
  EXPECT_EQ(bad, "a\xEF\xBF\xBD");
  std::string with_nul = "ab\0cd"s;
  EXPECT_EQ(util::Utf8ToAnsiInPlace(with_nul), 2);
  EXPECT_EQ(with_nul, "ab");
  EXPECT_EQ(util::Utf8ToAnsiCopy("x\xC0"), "x\xEF\xBF\xBD");
}

TEST(MakeLower, LowersAsciiAndOtherScripts) {
  EXPECT_EQ(CStringMakeLower(L"ABC.Txt"), L"abc.txt");
  EXPECT_EQ(CStringMakeLower(L"\u00C4\u03A9\u4E2D1"), L"\u00E4\u03C9\u4E2D1");
  EXPECT_EQ(CStringMakeLower(L""), L"");
}

}  // namespace

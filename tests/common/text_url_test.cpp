// URL coding of the chat page's links, straight through UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "common/ov_utils.h"
#include "common/url_coding.h"

namespace {

using namespace std::string_literals;

// Pins URL encoding and decoding at two levels: COvUtils works on wide text, while the url_coding
// functions work on bytes. WideCase tables feed the wide pair, a round trip joins both directions,
// and the remaining tests cover the byte decoder, its hex helper and the conversions between ANSI
// and UTF-8 text. Malformed input has a defined result throughout, either kept as it stands or
// replaced.
struct WideCase {
  std::wstring in;
  std::wstring out;
};

// Tabs and line breaks become "+" just as a space does, so decoding cannot bring them back.
// Encoding ends at the first NUL.
TEST(UrlEncode, KeepsLettersAndDigitsAndEscapesEveryOtherByte) {
  const WideCase cases[] = {
      {L"", L""},
      {L"aZ09", L"aZ09"},
      {L"a b", L"a+b"},
      {L"a-b.c", L"a%2Db%2Ec"},
      {L"~", L"%7E"},
      {L"_", L"%5F"},
      {L"\t\r\n\v\f", L"+++++"},
      {L"\u4E2D", L"%E4%B8%AD"},
      {L"\u00E9", L"%C3%A9"},                  // two-byte UTF-8
      {L"\U0001F600", L"%F0%9F%98%80"},        // four-byte UTF-8, no "?" on the way
      {L"\uD55C", L"%ED%95%9C"},                // not in any double-byte Chinese page
      {L"a\0b"s, L"a"},
  };
  for (const auto& c : cases) EXPECT_EQ(COvUtils::UrlEncode(c.in), c.out) << c.out;
}

// Escapes are gathered into bytes before being read as UTF-8, so a cut sequence such as %E4%B8
// yields one U+FFFD, whereas the two invalid bytes C0 AF yield one each.
TEST(UrlDecode, DecodesEscapesAndKeepsShortEscapesAsTheyStand) {
  const WideCase cases[] = {
      {L"", L""},
      {L"%e4%b8%ad", L"\u4E2D"},
      {L"%E4%B8%AD", L"\u4E2D"},
      {L"a+b%41", L"a bA"},
      {L"%F0%9F%98%80", L"\U0001F600"},
      {L"\u4E2D+x", L"\u4E2D x"},              // raw characters are copied
      {L"%", L"%"},                            // fewer than two characters after "%"
      {L"%4", L"%4"},
      {L"abc%", L"abc%"},
      {L"%FF", L"\uFFFD"},                     // a byte run that is not UTF-8
      {L"%E4%B8", L"\uFFFD"},
      {L"%E4%B8x", L"\uFFFDx"},
      {L"%C0%AF", L"\uFFFD\uFFFD"},
      {L"a%00b", L"a"},                        // the text ends at a decoded NUL
  };
  for (const auto& c : cases) EXPECT_EQ(COvUtils::UrlDecode(c.in), c.out) << c.in.size();
}

// The samples hold no white space but the plain space, the only kind that survives both
// directions.
TEST(UrlCoding, RoundTripLosesNoCharacter) {
  const std::wstring texts[] = {L"orvim/:openfile C:\\a b\\\u62A5\u544A.docx",
                                L"\U0001F600\uD55C\u00E9~-_.!*'()", L"100% + 50%"};
  for (const auto& t : texts) EXPECT_EQ(COvUtils::UrlDecode(COvUtils::UrlEncode(t)), t);
}

// Two characters after "%" are consumed even when they are not hex: "%%41" takes "%4" as the pair,
// giving F4, and leaves "1" as text.
TEST(UrlDecodeUtf8, GivesBytes) {
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {"a+b%41", "a bA"},
      {"%1z", "\xFF"},
      {"%z1", "\xF1"},
      {"%%41", "\xF4" "1"},
      {"%", "%"},
      {"%4", "%4"},           // reading past the end would have made this "O"
      {"x%4", "x%4"},
      {"%ff%00", "\xFF\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecodeUtf8(c.in), c.out) << c.in;
  // The byte FF turns into U+FFFD (EF BF BD), and the decoded NUL cuts off "tail".
  EXPECT_EQ(UrlDecodeToAnsi("%E4%B8%AD%FF%00tail"), "\xE4\xB8\xAD\xEF\xBF\xBD");
}

// A bad digit sets all bits from its own position upwards: in "z1" only the high half is lost, F0
// | 01 = F1, but in "1z" the low digit floods the whole byte.
TEST(HexPairToByte, ReadsEitherCaseAndTakesBadDigitsAsAllOnes) {
  EXPECT_EQ(HexPairToByte('4', 'e'), 0x4E);
  EXPECT_EQ(HexPairToByte('4', 'E'), 0x4E);
  EXPECT_EQ(HexPairToByte('0', '0'), 0x00);
  EXPECT_EQ(HexPairToByte('f', 'F'), 0xFF);
  EXPECT_EQ(HexPairToByte('z', '1'), 0xF1);
  EXPECT_EQ(HexPairToByte('1', 'z'), 0xFF);
  EXPECT_EQ(HexPairToByte('%', '\0'), 0xFF);
}

TEST(UrlEncodeUtf8, EncodesAnsiText) {
  EXPECT_EQ(UrlEncodeUtf8("a b-\xE4\xB8\xAD"), "a+b%2D%E4%B8%AD");
  EXPECT_EQ(UrlEncodeUtf8(""), "");
  EXPECT_EQ(UrlEncodeUtf8(nullptr), "");
  // Raw bytes are escaped without a UTF-8 check, so FF stays %FF.
  EXPECT_EQ(UrlEncodeBytes("\xFF"), "%FF");
  std::string out = "old";
  // The output is replaced, not appended to, so "old" must vanish.
  AnsiToUtf8Chars(out, "a\xFF", 2);
  EXPECT_EQ(out, "a\xEF\xBF\xBD");
  Utf8ToAnsiChars(out, "ab\0c", 4);
  EXPECT_EQ(out, "ab");
}

}  // namespace

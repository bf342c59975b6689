// The sign-in window's pure rules: mobile numbers, the trims and the link
// address.
#include <gtest/gtest.h>

#include <string>

#include "control/ov_login_rules.h"
#include "control/ov_login_wnd.h"

namespace {

using namespace orv::winclient::ui::ctrl;

// Accepted here are eleven ASCII digits with a listed prefix: 147 passes but 146 does not, 153 and
// 155 pass but 154 does not. Ten or twelve digits, a leading blank, a trailing line feed or a
// letter refuse the text.
TEST(LoginRules, MobileNumbersByTheirPrefixAndLength) {
  struct Case {
    const wchar_t* text;
    bool mobile;
  };
  const Case cases[] = {
      {L"13800138000", true},  {L"14700000000", true},   {L"15000000000", true},  {L"15300000000", true},
      {L"15500000000", true},  {L"15900000000", true},   {L"18000000000", true},  {L"18999999999", true},
      {L"15400000000", false}, {L"16000000000", false},  {L"17000000000", false}, {L"14600000000", false},
      {L"1380013800", false},  {L"138001380000", false}, {L"", false},            {L"2380013800a", false},
      {L"1380013800a", false}, {L" 3800138000", false},  {L"1380013800\n", false},
      // Digits of other scripts are no digits here.
      {L"138001380\uFF10\uFF10", false}, {L"138001380\u0660\u0661", false},
  };
  for (const Case& c : cases) EXPECT_EQ(COvLoginWnd::IsMobileNumber(c.text), c.mobile) << std::wstring(c.text).size();
}

// Two conditions must both hold: the text is a mobile number and it is not among the known names.
TEST(LoginRules, AVerifyCodeIsAskedOfUnknownMobileNumbersOnly) {
  const std::vector<std::wstring> known = {L"13800000042", L"alice"};
  EXPECT_TRUE(NeedsVerifyCode(L"13800138000", known));
  EXPECT_FALSE(NeedsVerifyCode(L"13800000042", known));
  EXPECT_FALSE(NeedsVerifyCode(L"alice", known));
  // With no known names the answer rests on the number alone: 170 is not an accepted prefix, so no
  // code is asked, while 180 on the next line is.
  EXPECT_FALSE(NeedsVerifyCode(L"17000000000", {}));
  EXPECT_TRUE(NeedsVerifyCode(L"18000000000", {}));
}

// Only the low byte of each character decides: U+4E21 gives 0x21, the code of "!", and stops the
// trim.
TEST(LoginRules, TrimsKeepTheGraphicCharactersByTheirLowByte) {
  struct Case {
    // The text expected after TrimToGraphic, which cuts both ends, and after TrimLeadingBlanks,
    // which leaves the tail alone.
    std::wstring text, both, front;
  };
  const Case cases[] = {
      {L" 13800138000 ", L"13800138000", L"13800138000 "},
      {L"\t\r\n a b \n", L"a b", L"a b \n"},
      {L"   ", L"   ", L"   "},  // nothing graphic: unchanged
      {L"", L"", L""},
      {L"x", L"x", L"x"},
      // U+3000 (low byte 0x00) is trimmed, U+4E21 (low byte 0x21) counts as graphic.
      {L"\u3000ab\u3000", L"ab", L"ab\u3000"},
      {L" \u4E21 ", L"\u4E21", L"\u4E21 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimToGraphic(c.text), c.both);
    EXPECT_EQ(TrimLeadingBlanks(c.text), c.front);
  }
}

TEST(LoginRules, LinksJoinTheServerWithOneSlashAndOnePrefix) {
  EXPECT_EQ(LinkAddress(L"im.example.com", L"reg.html"), L"http://im.example.com/reg.html");
  EXPECT_EQ(LinkAddress(L"HTTP://x", L"y"), L"HTTP://x/y");
  EXPECT_EQ(LinkAddress(L"http://im.example.com", L"find.html"), L"http://im.example.com/find.html");
  EXPECT_EQ(LinkAddress(L"https://im.example.com", L"a"), L"https://im.example.com/a");
  EXPECT_EQ(LinkAddress(L"HTTPS://im.example.com", L"a"), L"HTTPS://im.example.com/a");
  // Starting with "http" is not enough: without "://" the name counts as a bare server.
  EXPECT_EQ(LinkAddress(L"httpx.example.com", L"a"), L"http://httpx.example.com/a");
  // Empty parts still get the prefix and the joining slash, hence three slashes.
  EXPECT_EQ(LinkAddress(L"", L""), L"http:///");
}

}  // namespace

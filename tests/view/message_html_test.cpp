// The HTML that chat messages become in the chat page: text escaped and
// linked, pictures by their file addresses, notices from their JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ov_utils.h"
#include "view/display_message.h"
#include "view/html_escape.h"

namespace {

using orv::winclient::ui::view::CBlackBoardMessage;
using orv::winclient::ui::view::CTextMessage;
using orv::winclient::ui::view::EscapeHtmlText;

// The anchor expected for an address, which appears both in the href and as the visible text.
// Callers pass the address already escaped, with "&amp;" for "&".
std::wstring Link(const std::wstring& address) {
  return L"<a href='orvim://orvim/:openurl?" + address +
         L"' title='\u70B9\u51FB\u6253\u5F00\u94FE\u63A5' target='_blank' class='url_link'>" +
         address + L"</a>";
}

// Runs one text through a new message, so the result holds nothing from an earlier case.
std::wstring TextHtml(const std::wstring& text) {
  CTextMessage message;
  message.AppendText(text);
  return message.content;
}

struct TextCase {
  std::wstring text;
  std::wstring html;
};

TEST(AppendText, EscapesInTheOrderThatNeverEscapesTwice) {
  // The "&" must be replaced before the other characters: done later, the "&lt;" made from "<"
  // would turn into "&amp;lt;". Only "\r\n" counts as one line break; "\r\r" and "\n\r" give two
  // each. A tab becomes four non-breaking spaces.
  const TextCase cases[] = {
      {L"Tom & Jerry <3", L"Tom&nbsp;&amp;&nbsp;Jerry&nbsp;&lt;3"},
      {L"&lt;", L"&amp;lt;"},
      {L"a\r\nb", L"a<br/>b"},
      {L"a\r\rb\n\rc", L"a<br/><br/>b<br/><br/>c"},
      {L"\t", L"&nbsp;&nbsp;&nbsp;&nbsp;"},
      {L"\"q\" 'r' >", L"&quot;q&quot;&nbsp;&#39;r&#39;&nbsp;&gt;"},
      {L"\u00A9\u00AE\u2122\u00D7\u00F7", L"&copy;&reg;&#8482;&times;&divide;"},
      {L"<script>alert(1)</script>", L"&lt;script&gt;alert(1)&lt;/script&gt;"},
      {L"\u4E2D\u6587", L"\u4E2D\u6587"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(TextHtml(c.text), c.html) << c.html;
}

TEST(AppendText, LinksAddressesUpToTheFirstEscapedSpace) {
  const TextCase cases[] = {
      {L"go http://a.cn/x?y=1&z=2 ok",
       L"go&nbsp;" + Link(L"http://a.cn/x?y=1&amp;z=2") + L"&nbsp;ok"},
      {L"https://h.cn:8080/p#top", Link(L"https://h.cn:8080/p#top")},
      {L"ftp://f.cn/a_b-c.txt\nnext", Link(L"ftp://f.cn/a_b-c.txt") + L"<br/>next"},
      {L"see www.a.cn, or www.b.cn", L"see&nbsp;" + Link(L"www.a.cn") + L",&nbsp;or&nbsp;" +
                                         Link(L"www.b.cn")},
      {L"http://a.cn/'x", Link(L"http://a.cn/") + L"&#39;x"},  // a quote ends it
      {L"<http://a.cn>", L"&lt;" + Link(L"http://a.cn") + L"&gt;"},
      {L"HTTP://A.CN", L"HTTP://A.CN"},  // the expression is case-sensitive
      {L"http://", L"http://"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextHtml(c.text), c.html) << c.html;
}

TEST(AppendText, AppendsToTheContent) {
  CTextMessage message;
  // The trailing space of the first piece is kept as "&nbsp;", and nothing is put between the two
  // pieces.
  message.AppendText(L"a ");
  message.AppendText(L"b");
  EXPECT_EQ(message.content, L"a&nbsp;b");
}

TEST(AppendText, LongTextsWithManyAddressesKeepEveryLink) {
  std::wstring text;
  // Each address has its own host number and an "&", so the loop exercises linking and escaping
  // together 50 times.
  for (int i = 0; i < 50; ++i) text += L"see http://h" + std::to_wstring(i) + L".cn/p?a=1&b=2 ";
  const std::wstring html = TextHtml(text);
  size_t links = 0;
  // Each anchor carries this class once, and the search resumes one character past the last hit,
  // so the number of hits is the number of links.
  for (size_t at = html.find(L"class='url_link'"); at != std::wstring::npos;
       at = html.find(L"class='url_link'", at + 1))
    ++links;
  EXPECT_EQ(links, 50u);
  // The text searched for is a raw "&b=". The escaped form "&amp;b=" does not contain it, so a
  // single unescaped address would be found.
  EXPECT_EQ(html.find(L'&' + std::wstring(L"b=")), std::wstring::npos);  // every "&" escaped
}

TEST(AppendImage, PicturesLinkTheirFullSizeFileWithEveryAttributeEscaped) {
  CTextMessage message;
  // The two paths are treated differently. The first becomes a file address with percent codes, "a
  // b&c.png" giving "a%20b%26c.png". The second goes into href and raw with HTML escapes only, so
  // its space stays and its quote becomes "&quot;".
  message.AppendImage(L"/x/a b&c.png", L"/x/full \".png", L"i\"1");
  EXPECT_EQ(message.content,
            L"<a class=\"image_link\" href=\"/x/full &quot;.png\" target=\"_blank\" "
            L"img-id=\"i&quot;1\" title=\"\u53CC\u51FB\u67E5\u770B\u539F\u56FE\"><img "
            L"src=\"file:///x/a%20b%26c.png\" raw=\"/x/full &quot;.png\" img-id=\"i&quot;1\" "
            L"atl=\"Picture\" /></a>");
}

TEST(AppendImage, EmotionsHaveNoTitleAndNoHref) {
  CTextMessage message;
  // "[emoj]" in place of the full-size path selects the emotion form. The raw attribute then takes
  // the picture's own path, not the marker.
  message.AppendImage(L"/e/smile 1.gif", L"[emoj]", L"e1");
  EXPECT_EQ(message.content,
            L"<a class=\"image_link\" target=\"_blank\" img-id=\"e1\"><img "
            L"src=\"file:///e/smile%201.gif\" raw=\"/e/smile 1.gif\" img-id=\"e1\"/></a>");
}

TEST(AppendImage, SourcesThatAreNoAbsolutePathStayAsTheyAre) {
  CTextMessage message;
  message.AppendImage(L"http://h/p.png?a=1&b='2'", L"[emoj]", L"e");
  EXPECT_NE(message.content.find(L"src=\"http://h/p.png?a=1&amp;b=&#39;2&#39;\""),
            std::wstring::npos);
  EXPECT_EQ(message.content.find(L"b='"), std::wstring::npos);
}

TEST(ParseContent, ModelOneNoticesFillTheirFieldsAndAMoreLink) {
  const std::wstring notice =
      L"{\"model_type\":\"1\",\"title\":\"\u901A\u77E5\",\"date\":\"2026-01-02\","
      L"\"summary\":\"<b>bold</b> & more\",\"has_more\":\"1\",\"cid\":\"5\"}";
  CBlackBoardMessage message;
  message.ParseContent(notice);
  EXPECT_EQ(message.GetType(), 4);
  EXPECT_EQ(message.title, L"\u901A\u77E5");
  EXPECT_EQ(message.date, L"2026-01-02");
  // The summary goes through the same escapes as chat text: tags are shown as characters and
  // spaces become "&nbsp;".
  EXPECT_EQ(message.content, L"&lt;b&gt;bold&lt;/b&gt;&nbsp;&amp;&nbsp;more");
  EXPECT_EQ(message.link_title, L"more_desc");
  // The link carries the cid and then the whole notice exactly as received. All of it is encoded
  // as one string, so the quotes and "&" inside the JSON do not stand raw in the address.
  EXPECT_EQ(message.link_url, COvUtils::UrlEncode(L"opennotify?cid=5?content=" + notice));
}

TEST(ParseContent, NumbersReadAsTextAndWithoutMoreTheLinkIsEmpty) {
  CBlackBoardMessage message;
  // The numbers 1 and 7 are accepted like the strings "1" and "7", and a has_more of 0 leaves both
  // link fields empty.
  message.ParseContent(L"{\"model_type\":1,\"summary\":\"s\",\"has_more\":0,\"cid\":7}");
  EXPECT_EQ(message.content, L"s");
  EXPECT_EQ(message.link_title, L"");
  EXPECT_EQ(message.link_url, L"");

  CBlackBoardMessage more;
  more.ParseContent(L"{\"model_type\":1,\"has_more\":1,\"cid\":7}");
  EXPECT_EQ(more.link_title, L"more_desc");
  // rfind with position 0 only tests whether the link starts with this text; the encoded notice
  // that follows is not compared here.
  EXPECT_EQ(more.link_url.rfind(COvUtils::UrlEncode(L"opennotify?cid=7?content="), 0), 0u);
}

TEST(ParseContent, APictureComesFirstWithItsAddressEscaped) {
  CBlackBoardMessage message;
  // After JSON decoding the address holds real quotes. Unescaped, the first would close src and
  // make onerror an attribute of its own; as "&quot;" it all stays inside src.
  message.ParseContent(L"{\"model_type\":\"1\",\"img_url\":\"http://h/a.png\\\" onerror=\\\"x\","
                       L"\"summary\":\"s\"}");
  EXPECT_EQ(message.content,
            L"<img src=\"http://h/a.png&quot; onerror=&quot;x\" atl=\"Picture\" "
            L"style=\"max-width: 100%; border-radius: 4px; margin: 4px 0px 4px 0px;\"/><br/>s");
}

TEST(ParseContent, OtherModelsShowTheirTextAndBrokenNoticesStayEmpty) {
  // For a model other than 1 the content is the whole JSON text, escaped, and not just its
  // summary. The title is not filled.
  const std::wstring other = L"{\"model_type\":\"2\",\"summary\":\"<script>x()</script>\"}";
  CBlackBoardMessage shown;
  shown.ParseContent(other);
  EXPECT_EQ(shown.content, EscapeHtmlText(other));
  EXPECT_EQ(shown.content.find(L"<script"), std::wstring::npos);
  EXPECT_EQ(shown.title, L"");

  // A notice without model_type counts as broken even when it is valid JSON, so its title "t" is
  // not taken. The last case nests 5000 arrays, which the parser must refuse without failing on
  // the depth.
  for (const std::wstring& broken : std::vector<std::wstring>{L"", L"{", L"[1,2]", L"\"model_type\"", L"{\"title\":\"t\"}", L"{\"model_type\":\"1\"",
        std::wstring(5000, L'[')}) {
    CBlackBoardMessage message;
    message.ParseContent(broken);
    // Only the first 40 characters go into a failure message, which keeps the 5000-bracket case
    // readable.
    EXPECT_EQ(message.content, L"") << broken.substr(0, 40);
    EXPECT_EQ(message.title, L"");
    EXPECT_EQ(message.link_url, L"");
  }
}

TEST(ParseContent, FieldsOfOtherTypesReadAsEmpty) {
  CBlackBoardMessage message;
  // An object, an array and null each read as an empty text. The boolean reads as "true", which is
  // not "1", so no link is made.
  message.ParseContent(L"{\"model_type\":\"1\",\"title\":{\"a\":1},\"date\":[1],\"summary\":null,"
                       L"\"has_more\":true}");
  EXPECT_EQ(message.title, L"");
  EXPECT_EQ(message.date, L"");
  EXPECT_EQ(message.content, L"");
  EXPECT_EQ(message.link_title, L"");  // true reads as "true"
}

}  // namespace

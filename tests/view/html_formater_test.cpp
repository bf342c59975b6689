// The "HTML Format" clipboard text: exact byte offsets when written, checked
// offsets when read, and items that come back as they were copied.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "view/html_formater.h"

namespace {

using orv::winclient::ui::view::CHtmlFormater;
using orv::winclient::ui::view::ContentItem;
using orv::winclient::ui::view::EscapeClipboardText;
using orv::winclient::ui::view::UnescapeClipboardText;
using Items = std::vector<ContentItem>;

}  // namespace

namespace orv::winclient::ui::view {
// Checks the clipboard text in both directions: items or a fragment are written and compared byte
// for byte, and text in the writer's own form or in the form built by ForeignClipboard is parsed
// back into a fragment and items. Reading goes in steps: Parse or ParseUtf8 takes the header,
// GetFragment cuts out the fragment and GetItems splits it into texts and images. The last test
// covers the escaping both directions share. This printer lets a failed comparison show readable
// items; it must stand in the namespace of ContentItem, since the test library finds it by
// argument lookup.
void PrintTo(const ContentItem& item, std::ostream* out) {
  *out << (item.kind == ContentItem::kImage ? "image " : "text ") << '"'
       << platform::WideToUtf8(item.text) << '"';
}
}  // namespace orv::winclient::ui::view

namespace {

ContentItem Text(const std::wstring& text) { return {ContentItem::kText, text}; }
ContentItem Image(const std::wstring& path) { return {ContentItem::kImage, path}; }

// The offsets count bytes, so they can be checked only on the UTF-8 form; in the wide text a
// character such as U+4E2D has length 1 instead of 3.
std::string FormatUtf8(const CHtmlFormater& formater) {
  std::wstring text;
  formater.Format(text);
  return platform::WideToUtf8(text);
}

// The published form as other programs write it: ten-digit offsets, the
// fragment offsets just inside the two comments. Offsets may be overridden.
std::string ForeignClipboard(const std::string& fragment, long start = -1, long end = -1) {
  // Head is 8 + 8 + 20 = 36 bytes long, so with the header of 105 the fragment starts at byte 141.
  const std::string head = "<html>\r\n<body>\r\n<!--StartFragment-->";
  const std::string tail = "<!--EndFragment-->\r\n</body>\r\n</html>";
  const size_t header = 105;  // the five lines below with ten digits each
  char text[256];
  // A negative argument stands for the computed offset. An override is padded to ten digits too,
  // so a wrong value does not move the text behind it.
  std::snprintf(text, sizeof text,
                "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010ld\r\n"
                "EndFragment:%010ld\r\n",
                header, header + head.size() + fragment.size() + tail.size(),
                start >= 0 ? start : static_cast<long>(header + head.size()),
                end >= 0 ? end : static_cast<long>(header + head.size() + fragment.size()));
  const std::string out = text + head + fragment + tail;
  return out;
}

TEST(HtmlFormat, OffsetsCountTheUtf8BytesOfTheWholeText) {
  CHtmlFormater formater;
  const std::wstring fragment = L"<IMG src=\"file:///x/ab.png\" >";
  ASSERT_EQ(fragment.size(), 29u);
  formater.SetFragment(fragment);
  std::string bytes = FormatUtf8(formater);
  // Eight digits per offset make a header of 97 bytes, and "<html><body>" with its line break
  // takes 14 more, hence 111. Unlike the foreign form, the start offset points at the opening
  // comment itself. From there, 20 for the comment, 7 for the DIV line, 29 for the fragment and 8
  // for the closing DIV lead to 175.
  EXPECT_EQ(formater.start_html(), L"00000097");
  EXPECT_EQ(formater.start_fragment(), L"00000111");
  EXPECT_EQ(formater.end_fragment(), L"00000175");
  EXPECT_EQ(formater.end_html(), L"00000211");
  ASSERT_EQ(bytes.size(), 211u);
  EXPECT_EQ(bytes.substr(97, 6), "<html>");
  EXPECT_EQ(bytes.substr(111, 20), "<!--StartFragment-->");
  EXPECT_EQ(bytes.substr(175, 18), "<!--EndFragment-->");

  formater.SetFragment(L"\u4E2D");
  bytes = FormatUtf8(formater);
  EXPECT_EQ(formater.start_fragment(), L"00000111");
  // One wide character but three bytes: 138 + 3 + 8 = 149. The second SetFragment replaces the
  // first fragment entirely.
  EXPECT_EQ(formater.end_fragment(), L"00000149");
  EXPECT_EQ(formater.end_html(), L"00000185");
  EXPECT_EQ(bytes.size(), 185u);
  EXPECT_EQ(bytes.substr(149, 18), "<!--EndFragment-->");
}

TEST(HtmlFormat, ItemsBecomeEscapedTextAndImagesByFileAddress) {
  const struct {
    Items items;
    std::wstring fragment;
  } cases[] = {
      {{Image(L"/x/a b.png")}, L"<IMG src=\"file:///x/a%20b.png\" >"},
      {{Text(L"a"), Image(L"/x/b.png")},
       L"<span>a</span><span><IMG src=\"file:///x/b.png\" ></span>"},
      {{Text(L"a<b & c\r\nd\re\u00A9")}, L"a&lt;b&nbsp;&amp;&nbsp;c<br>d<br>e&copy;"},
      {{Image(L"/x/\"q\"&'.png")}, L"<IMG src=\"file:///x/%22q%22%26%27.png\" >"},
      {{Image(L"http://h/p.png?a=1&b=\"2\"")}, L"<IMG src=\"http://h/p.png?a=1&amp;b=&quot;2&quot;\" >"},
      {{}, L""},
  };
  for (const auto& c : cases) {
    CHtmlFormater formater;
    formater.SetItems(c.items);
    EXPECT_EQ(formater.html(), L"<html><body>\r\n<!--StartFragment--><DIV>\r\n" + c.fragment +
                                   L"\r\n</DIV><!--EndFragment-->\r\n</body>\r\n</html>");
  }
}

TEST(HtmlFormat, FragmentsGiveTheirItems) {
  // Rules of reading: a "<br>" is an item of its own holding "\r", raw line breaks vanish, and the
  // text after the last tag is an item even when empty. An unknown entity stays as written. An
  // image counts only with a non-empty src, in either case and with either quote, and data-src is
  // not taken for it. A file address that names a host is kept whole.
  const struct {
    std::wstring fragment;
    Items items;
  } cases[] = {
      {L"a<br>b", {Text(L"a"), Text(L"\r"), Text(L"b")}},
      {L"a<br>", {Text(L"a"), Text(L"\r"), Text(L"")}},
      {L"&amp;lt;", {Text(L"&lt;")}},
      {L"a&nbsp;b&#39;&apos;&quot;&gt;&copy;&reg;&#8482;&times;&divide;&foo;",
       {Text(L"a b''\">\u00A9\u00AE\u2122\u00D7\u00F7&foo;")}},
      {L"<IMG src=\"file:///x/a%20b.png\">", {Image(L"/x/a b.png"), Text(L"")}},
      {L"<IMG src=\"http://h/p.png\">", {Image(L"http://h/p.png"), Text(L"")}},
      {L"<IMG src=\"file://other/x\">", {Image(L"file://other/x"), Text(L"")}},
      {L"<img alt=\"x\" src='file:///x/q%22.png'/>", {Image(L"/x/q\".png"), Text(L"")}},
      {L"<img data-src=\"/no\" SRC = \"file:///x/y.png\">", {Image(L"/x/y.png"), Text(L"")}},
      {L"<img src=\"file:///x/a%26b&amp;c.png\">", {Image(L"/x/a&b&c.png"), Text(L"")}},
      {L"<img><img src=\"\"><img data-src=\"/no\">x", {Text(L"x")}},
      {L"\r\n<span>\r\n</span>\r\n", {Text(L"")}},
      {L"<p>one\r\ntwo</p><BR/>three", {Text(L"onetwo"), Text(L"\r"), Text(L"three")}},
      {L"x<b>a<c", {Text(L"x"), Text(L"a")}},  // the unclosed "<" loses what follows
      {L"", {Text(L"")}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CHtmlFormater::ItemsFromFragment(c.fragment), c.items) << c.fragment;
}

TEST(HtmlFormat, ItemsComeBackFromTheClipboardText) {
  CHtmlFormater writer;
  // The path holds a space, "#" and "%", which would change its meaning in an address if they were
  // not encoded.
  writer.SetItems({Text(L"a b \u4E2D"), Image(L"/x/a b#1 100%.png"), Text(L"c&d\r\ne")});
  std::wstring text;
  writer.Format(text);

  CHtmlFormater reader;
  ASSERT_TRUE(reader.Parse(text));
  Items items;
  ASSERT_TRUE(reader.GetItems(items));
  // The text with a line break returns as three items, and the empty one at the end is the text
  // after the last tag; the content is kept, the division is not.
  EXPECT_EQ(items, (Items{Text(L"a b \u4E2D"), Image(L"/x/a b#1 100%.png"), Text(L"c&d"),
                          Text(L"\r"), Text(L"e"), Text(L"")}));
}

TEST(HtmlFormat, OtherProgramsOffsetsGiveTheirExactFragment) {
  CHtmlFormater formater;
  // The first character has three bytes, so offsets applied to the wide text would cut two places
  // too far along.
  ASSERT_TRUE(formater.ParseUtf8(ForeignClipboard("\xE4\xB8\xAD<b>x</b><br>y")));
  std::wstring fragment;
  ASSERT_TRUE(formater.GetFragment(fragment));
  EXPECT_EQ(fragment, L"\u4E2D<b>x</b><br>y");
  Items items;
  ASSERT_TRUE(formater.GetItems(items));
  EXPECT_EQ(items, (Items{Text(L"\u4E2D"), Text(L"x"), Text(L"\r"), Text(L"y")}));
}

TEST(HtmlFormat, UnsoundOffsetsFallBackToTheComments) {
  const std::string fragment = "a<br>b";
  const long start = 105 + 36;  // where the fragment starts
  // A start behind the end of the text, a start of 144 after an end of 142, and an end behind the
  // text. In each case the comments mark the fragment instead.
  for (const std::string& text : {ForeignClipboard(fragment, 100000, -1),
                                  ForeignClipboard(fragment, start + 3, start + 1),
                                  ForeignClipboard(fragment, -1, 100000)}) {
    CHtmlFormater formater;
    ASSERT_TRUE(formater.ParseUtf8(text));
    std::wstring out;
    ASSERT_TRUE(formater.GetFragment(out));
    EXPECT_EQ(out, L"a<br>b");
  }
  // With a bad offset and no opening comment, nothing marks the start. Parsing still succeeds,
  // since it looks at the header and the closing tag, and the failure comes from GetFragment.
  std::string no_comments = ForeignClipboard(fragment, 100000, -1);
  no_comments.replace(no_comments.find("<!--StartFragment-->"), 20, "");
  CHtmlFormater formater;
  ASSERT_TRUE(formater.ParseUtf8(no_comments));
  // The old values prove that a failed call empties its output instead of leaving it as it was.
  std::wstring out = L"stale";
  EXPECT_FALSE(formater.GetFragment(out));
  EXPECT_EQ(out, L"");
  Items items{Text(L"stale")};
  EXPECT_FALSE(formater.GetItems(items));
  EXPECT_TRUE(items.empty());
}

TEST(HtmlFormat, OffsetsThatAreNoNumbersFallBackToo) {
  std::string text = ForeignClipboard("q");
  const size_t at = text.find("StartFragment:") + 14;
  // Ten characters replace ten, so the other offsets stay right. ForeignClipboard cannot produce
  // this itself, as it reads a negative start as "compute it".
  text.replace(at, 10, "-000000001");
  CHtmlFormater formater;
  ASSERT_TRUE(formater.ParseUtf8(text));
  std::wstring out;
  ASSERT_TRUE(formater.GetFragment(out));
  EXPECT_EQ(out, L"q");
}

TEST(HtmlFormat, ParseNeedsTheHeaderEveryLabelAndTheClosingTag) {
  const std::string good = ForeignClipboard("x");
  CHtmlFormater formater;
  EXPECT_TRUE(formater.ParseUtf8(good));
  EXPECT_EQ(formater.version(), L"0.9");
  EXPECT_EQ(formater.start_html(), L"0000000105");

  // Cuts the first occurrence of a part out of the good text; for a label its digits stay behind.
  const auto without = [&](const std::string& part) {
    std::string text = good;
    text.erase(text.find(part), part.size());
    return text;
  };
  EXPECT_FALSE(formater.ParseUtf8(without("</html>")));
  EXPECT_FALSE(formater.ParseUtf8(without("Version:")));
  for (const char* label : {"StartHTML:", "EndHTML:", "StartFragment:", "EndFragment:"})
    EXPECT_FALSE(formater.ParseUtf8(without(label))) << label;
  EXPECT_FALSE(formater.ParseUtf8(""));
  // Two offsets are present, but both fragment labels are absent.
  EXPECT_FALSE(formater.ParseUtf8("Version:0.9\r\nStartHTML:1\r\nEndHTML:2\r\n</html>"));
  std::wstring out;
  EXPECT_FALSE(formater.GetFragment(out));  // a failed parse leaves nothing to read

  std::string upper = good;
  // The closing tag is recognised in capitals too.
  upper.replace(upper.find("</html>"), 7, "</HTML>");
  EXPECT_TRUE(formater.ParseUtf8(upper + "\0\0junk"));
  ASSERT_TRUE(formater.GetFragment(out));
  EXPECT_EQ(out, L"x");
}

TEST(HtmlFormat, TextAfterTheClosingTagIsDropped) {
  CHtmlFormater formater;
  std::string text = ForeignClipboard("x");
  const size_t length = text.size();
  // The explicit length of 9 keeps the zero byte and the eight letters after it; without it the
  // string would end at the zero and be empty.
  ASSERT_TRUE(formater.ParseUtf8(text + std::string("\0trailing", 9)));
  EXPECT_EQ(platform::WideToUtf8(formater.html()), text.substr(105));
  // Bytes and wide characters can be compared here because the text is plain ASCII.
  EXPECT_EQ(formater.html().size(), length - 105);
}

// Each "&amp;" yields a "&" that is not looked at again, so "&amp;lt;" ends as "&lt;" and not as
// "<". An entity without its semicolon is left alone.
TEST(ClipboardEntities, UnescapingIsOnePassSoEscapedEntitiesSurvive) {
  EXPECT_EQ(UnescapeClipboardText(L"&amp;lt;"), L"&lt;");
  EXPECT_EQ(UnescapeClipboardText(L"&amp;amp;&lt;br&gt;"), L"&amp;<br>");
  EXPECT_EQ(UnescapeClipboardText(L"&&amp&amp;"), L"&&amp&");
  const std::wstring texts[] = {L"&lt;", L"a < b && c > d", L"\"'\u00A9\u00AE\u2122\u00D7\u00F7",
                                L"&amp;&#39;&nbsp;", L"  two  spaces  "};
  for (const auto& text : texts) EXPECT_EQ(UnescapeClipboardText(EscapeClipboardText(text)), text);
  // Line breaks are the exception to an exact return: all three forms are escaped alike and come
  // back as "\r\n".
  EXPECT_EQ(UnescapeClipboardText(EscapeClipboardText(L"a\r\nb\rc\nd")), L"a\r\nb\r\nc\r\nd");
}

}  // namespace

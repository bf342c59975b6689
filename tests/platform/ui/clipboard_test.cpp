// The clipboard transaction and its headless store.
#include "platform/ui/clipboard.h"

#include <gtest/gtest.h>

#include "platform/ui/file_list.h"
#include "platform/ui/service_log.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

// The clipboard's content outlives a single test, so each one starts by emptying it. The use log
// is cleared last, so that this preparation is not counted by a test that counts entries.
struct ClipboardTest : testing::UiFixture {
  void SetUp() override {
    UiFixture::SetUp();
    auto t = OpenClipboard();
    ASSERT_NE(t, nullptr);
    t->Empty();
    t->Close();
    ClearServiceUses();
  }
};

TEST_F(ClipboardTest, RegisteredFormatsAndTheirTargets) {
  const ClipboardFormat html = RegisterFormat("HTML Format");
  // Registered formats get ids from 0xC000 upwards, apart from the predefined ones. The same name
  // gives the same id again, and an empty name gives 0, which is no format.
  EXPECT_GE(html, 0xC000u);
  EXPECT_EQ(RegisterFormat("HTML Format"), html);
  const ClipboardFormat other = RegisterFormat("Rich Text Format");
  EXPECT_NE(other, html);
  EXPECT_EQ(RegisterFormat(""), 0u);
  EXPECT_EQ(FormatName(html), "HTML Format");
  EXPECT_EQ(FormatTarget(html), "application/x-orv-html-format");
  EXPECT_EQ(FormatTarget(kClipUnicodeText), "UTF8_STRING");
  EXPECT_EQ(FormatTarget(kClipFileList), "text/uri-list");
  EXPECT_EQ(FormatTarget(0x7777), "");
}

TEST_F(ClipboardTest, SettingWithoutEmptyingKeepsWhatIsOffered) {
  const ClipboardFormat html = RegisterFormat("HTML Format");
  // The length is given because the constructor would otherwise stop at the inner zero. It is 27:
  // the 26 characters written here and the zero that ends the literal.
  const std::string page("Version:0.9\r\n<b>x</b>\0tail", 27);
  {
    // Leaving the block ends the transaction. If t lived on, the next OpenClipboard would return
    // null.
    auto t = OpenClipboard();
    ASSERT_NE(t, nullptr);
    t->Empty();
    t->SetText(L"页面的字");
  }
  {
    auto t = OpenClipboard();
    ASSERT_NE(t, nullptr);
    // Empty is not called in this transaction, so the bytes join the text set before instead of
    // replacing it.
    EXPECT_TRUE(t->SetBytes(html, page));
    EXPECT_FALSE(t->SetBytes(kClipText, "not a registered format"));
  }
  auto t = OpenClipboard();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->IsFormatAvailable(html));
  EXPECT_TRUE(t->IsFormatAvailable(kClipUnicodeText));
  // Only Unicode text was set; plain text is offered along with it.
  EXPECT_TRUE(t->IsFormatAvailable(kClipText));
  EXPECT_EQ(t->GetText(), std::wstring(L"页面的字"));
  EXPECT_EQ(t->GetBytes(html), page);  // byte-exact, the zero included
  t->Empty();
  EXPECT_FALSE(t->AnyFormat());
}

TEST_F(ClipboardTest, OneTransactionAtATime) {
  auto first = OpenClipboard();
  ASSERT_NE(first, nullptr);
  // A second request does not wait. It gets null and an entry in the use log, and the open
  // transaction goes on working.
  EXPECT_EQ(OpenClipboard(), nullptr);
  first->Empty();
  first->SetText(L"still works");
  EXPECT_EQ(first->GetText(), std::wstring(L"still works"));
  first->Close();
  first->Close();  // twice is harmless
  auto second = OpenClipboard();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetText(), std::wstring(L"still works"));
  int busy = 0;
  for (const auto& e : ServiceUses("clipboard")) busy += e["what"].asString() == "busy";
  EXPECT_EQ(busy, 1);
}

TEST_F(ClipboardTest, ImagesAreDecodedPicturesOfTheirSize) {
  auto t = OpenClipboard();
  ASSERT_NE(t, nullptr);
  ClipboardImage bad;
  bad.width = 2;
  bad.height = 2;
  // Four bytes for each pixel: 2 x 2 x 4 = 16, so 15 is one too few. An image without a size is
  // refused as well.
  bad.rgba.assign(15, 0);
  EXPECT_FALSE(t->SetImage(bad));
  EXPECT_FALSE(t->SetImage(ClipboardImage()));
  ClipboardImage good = bad;
  good.rgba.assign(16, 0x7f);
  EXPECT_TRUE(t->SetImage(good));
  t->Close();
  auto r = OpenClipboard();
  const auto got = r->GetImage();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->width, 2u);
  EXPECT_EQ(got->rgba, good.rgba);
}

TEST_F(ClipboardTest, FileListsKeepWholePathsAndSkipNamesThatAreNotUtf8) {
  const std::string a = (skin / "a").string();
  // The files are never created, so the list must carry paths as plain text. The name is far
  // longer than a short fixed path buffer could hold.
  const std::string longer = (skin / std::string(3000, 'n')).string();
  {
    auto t = OpenClipboard();
    ASSERT_NE(t, nullptr);
    // The bytes FF and FE do not occur in UTF-8. That entry is dropped with one log line, and the
    // other two keep their order.
    t->SetFileList({a, longer, "\xff\xfe"});
  }
  auto t = OpenClipboard();
  const auto files = t->GetFileList();
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(*files, std::vector<std::string>({a, longer}));
  int skipped = 0;
  for (const auto& l : lines) skipped += l.find("not UTF-8") != std::string::npos;
  EXPECT_EQ(skipped, 1);
  EXPECT_TRUE(IsValidUtf8("页"));
  // The first two bytes of a three-byte character, cut before its end.
  EXPECT_FALSE(IsValidUtf8("\xe9\xa1"));
}

}  // namespace
}  // namespace platform::ui

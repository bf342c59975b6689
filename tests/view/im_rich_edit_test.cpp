// The message input box: pictures sized and shown from private thumbnails,
// content handed over as parts in order, copy and paste through the HTML
// format with its fallbacks, and the send modes.
#include "view/im_rich_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "platform/image/image.h"
#include "platform/ui/automation.h"
#include "platform/ui/clipboard.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/html_formater.h"

namespace {

namespace pui = platform::ui;
namespace fs = std::filesystem;
using orv::winclient::ui::view::CHtmlFormater;
using orv::winclient::ui::view::CIMRichEditUI;
using orv::winclient::ui::view::ContentItem;
using orv::winclient::ui::view::RichEditContent;
using pui::testing::ScaledMs;

// Runs the message input box inside a test window. The view makes a CIMRichEditUI wherever the
// layout names IMRichEdit, and the fixture builds that window, gives the box its private folder
// and focus, and empties the clipboard. Tests then insert, select and paste through the box's own
// methods, or send keys and clicks through the window. They read the outcome from the box's
// content, from the files it wrote, from the clipboard and from the log of notifications that the
// view fills.
class InputView : public pui::testing::TestView {
 public:
  using TestView::TestView;

 protected:
  pui::Control* CreateControl(const std::string& cls) override {
    // Null leaves the other names in the layout, such as Button, to the default creation.
    return cls == "IMRichEdit" ? new CIMRichEditUI : nullptr;
  }
};

struct InputBoxTest : pui::testing::UiFixture {
  std::unique_ptr<InputView> view;
  // Borrowed from the view's layout, so it must not be used once the view is gone.
  CIMRichEditUI* box = nullptr;
  fs::path input;  // the box's private folder

  void SetUp() override {
    UiFixture::SetUp();
    // The height of 200 enters into the expected display sizes. The button is there because
    // sending is observed as a click on btn_sendmsg.
    WriteLayout("Input.xml",
                "<VerticalLayout><IMRichEdit name=\"input\" height=\"200\"/><Button name=\"btn_sendmsg\"/>"
                "</VerticalLayout>");
    view = std::make_unique<InputView>("Input.xml", &log);
    ASSERT_NE(view->Create(0, "InputView", pui::WindowStyle::kPopup), 0u);
    view->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
    box = static_cast<CIMRichEditUI*>(view->GetPaintManager().FindControl("input")->GetInterface("IMRichEdit"));
    ASSERT_NE(box, nullptr);
    input = skin / "temp" / "input";
    // SetUp only names the folder. The first picture test checks the permissions of what the box
    // makes there.
    box->SetInputFolder(platform::Utf8ToWide(input.string()));
    // Key() sends to the window and not to a control, so the box must hold the focus first.
    ASSERT_TRUE(pui::automation::Focus(*view, box));
    ClearClipboard();
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp stopped early, so the view or its window may not
    // exist. The view goes before the base fixture because it was handed a pointer to the log.
    if (view && view->GetHWND()) view->DestroyWindow();
    view.reset();
    UiFixture::TearDown();
  }
  static void ClearClipboard() {
    // The clipboard counts as busy while such a handle is held, so it is kept in a short scope.
    auto clip = pui::OpenClipboard();
    ASSERT_NE(clip, nullptr);
    clip->Empty();
  }
  // A picture file of w x h made through the image layer.
  std::wstring Picture(const std::string& name, unsigned w, unsigned h, platform::ImageFormat format) {
    // Four bytes a pixel: 200 x 100 takes 80000 bytes. The cast makes the product size_t wide.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0x90);
    platform::Image img;
    EXPECT_TRUE(img.LoadPixels(px.data(), w, h, w * 4));
    EXPECT_TRUE(img.Save((skin / name).string(), format));
    return platform::Utf8ToWide((skin / name).string());
  }
  RichEditContent Content(bool selection = false) {
    RichEditContent c;
    // EXPECT, as ASSERT cannot be used in a function that returns a value. GetContent is false for
    // an empty box, so call this only with something in it.
    EXPECT_TRUE(box->GetContent(c, selection));
    return c;
  }
  std::vector<CSessionMessagePart> Parts(const RichEditContent& c) {
    std::vector<CSessionMessagePart> parts;
    CIMRichEditUI::ContentToParts(c, parts);
    return parts;
  }
  void Key(uint32_t vk, uint32_t mods) {
    // A failing ASSERT leaves only this helper, and the calling test goes on. Settling lets the
    // key's effects arrive before the caller reads them.
    ASSERT_TRUE(pui::automation::Key(*view, vk, mods));
    ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  }
  int Count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

TEST_F(InputBoxTest, PicturesAreSizedAndReducedOnesShownFromAPrivateThumbnail) {
  EXPECT_EQ(box->GetClass(), "IMRichEdit");
  // wide.png is reduced from 200 to 150 wide, and its thumbnail is just as large. tall.png is
  // shown at half size, 50 x 150, so it gets a thumbnail too, but being only 100 wide it keeps 100
  // x 300 there. square.png needs no reduction and is shown from its own file, as is the GIF even
  // at 400 wide.
  struct Row {
    const char* name;
    unsigned w, h;
    platform::ImageFormat format;
    int shown_w, shown_h;
    bool thumbnail;
    unsigned thumb_w, thumb_h;  // a thumbnail is at most 150 wide
  } rows[] = {
      {"wide.png", 200, 100, platform::kImagePng, 150, 75, true, 150, 75},
      {"tall.png", 100, 300, platform::kImagePng, 50, 150, true, 100, 300},
      {"square.png", 150, 150, platform::kImagePng, 150, 150, false, 0, 0},
      {"big.gif", 400, 60, platform::kImageGif, 400, 60, false, 0, 0},  // own file, own size
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::wstring file = Picture(r.name, r.w, r.h, r.format);
    // Empties the box so that object 0 and part 0 below belong to this row.
    box->Clear();
    ASSERT_TRUE(box->InsertImage(file));
    const auto object = box->GetObject(0);
    ASSERT_NE(object.picture, nullptr);
    EXPECT_TRUE(object.picture->IsLoaded());
    const std::string shown = object.picture->Path();
    if (r.thumbnail) {
      std::wstring id;
      // The thumbnail's name comes from the id of the full file, with .png added.
      ASSERT_TRUE(COvUtils::GetFileUuid(file, id));
      EXPECT_EQ(shown, (input / (platform::WideToUtf8(id) + ".png")).string());
      platform::Image thumb;
      ASSERT_TRUE(thumb.Load(shown, platform::kImagePng));
      EXPECT_EQ(thumb.Width(), r.thumb_w);
      EXPECT_EQ(thumb.Height(), r.thumb_h);
    } else {
      EXPECT_EQ(shown, platform::WideToUtf8(file));
    }
    // Display size inside the box: its height (200) and half its width (200).
    EXPECT_EQ(object.picture->DisplaySize(), (pui::Size{r.shown_w, r.shown_h}));
    // Unreduced pictures have an entry as well, from the path to itself. at() throws when the
    // entry is absent, which fails the test.
    EXPECT_EQ(box->ShownToFull().at(platform::Utf8ToWide(shown)), file);
    EXPECT_EQ(Parts(Content())[0].text, file);  // the full picture is what is sent
  }
  struct stat st {};
  // lstat reads the entry itself, so a link standing in for the folder would not pass on its
  // target's mode.
  ASSERT_EQ(::lstat(input.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Two refusals: a path with no file, and a file that exists but is not a picture.
  EXPECT_FALSE(box->InsertImage(platform::Utf8ToWide((skin / "none.png").string())));
  std::ofstream(skin / "junk.png") << "junk";
  EXPECT_FALSE(box->InsertImage(platform::Utf8ToWide((skin / "junk.png").string())));
}

TEST_F(InputBoxTest, AThumbnailNameTakenByALinkIsNotFollowed) {
  // At 300 wide the picture has to be reduced, so the box must write a thumbnail and meets the
  // taken name.
  const std::wstring file = Picture("wide.png", 300, 100, platform::kImagePng);
  std::wstring id;
  ASSERT_TRUE(COvUtils::GetFileUuid(file, id));
  fs::create_directories(input);
  // Owner-only access is needed for the insert to succeed, as the last step of this test shows.
  fs::permissions(input, fs::perms::owner_all);
  const fs::path victim = skin / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, input / (platform::WideToUtf8(id) + ".png"));
  ASSERT_TRUE(box->InsertImage(file));
  const std::string shown = box->GetObject(0).picture->Path();
  // The box picks another name in the same folder. symlink_status below looks at the entry without
  // following it, so a link would not count as a regular file.
  EXPECT_NE(shown, (input / (platform::WideToUtf8(id) + ".png")).string());
  EXPECT_EQ(fs::path(shown).parent_path(), input);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shown)));
  std::ifstream in(victim);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");

  // A folder other users can enter is no place for pictures.
  box->Clear();
  fs::permissions(input, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_FALSE(box->InsertImage(file));
}

TEST_F(InputBoxTest, ContentIsTextAndPicturePartsInOrder) {
  const std::wstring p = Picture("p.png", 20, 20, platform::kImagePng);
  RichEditContent empty;
  EXPECT_FALSE(box->GetContent(empty, false));  // an empty box
  EXPECT_EQ(Parts(RichEditContent{}).size(), 1u);  // no objects: one (empty) text part
  EXPECT_EQ(Parts(RichEditContent{})[0].text, L"");

  box->InsertText(L"ab");  // the caret follows what is inserted
  ASSERT_TRUE(box->InsertImage(p));
  // The box keeps a line break as a single \r, which GetContent replaces with the string passed to
  // it.
  box->InsertText(L"c\r");
  RichEditContent c;
  const std::wstring lf = L"\n";
  ASSERT_TRUE(box->GetContent(c, false, &lf));
  EXPECT_EQ(c.text, L"ab\uFFFCc\n");
  ASSERT_EQ(c.objects.size(), 1u);
  // Counted in the text: a is 0, b is 1, the placeholder is 2. The placeholder itself goes into
  // neither text part.
  EXPECT_EQ(c.objects[0].position, 2);
  auto parts = Parts(c);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].kind, 1);
  EXPECT_EQ(parts[0].text, L"ab");
  EXPECT_EQ(parts[1].kind, 2);
  EXPECT_EQ(parts[1].text, p);
  EXPECT_EQ(parts[2].text, L"c\n");

  // A longer replacement keeps the picture on its placeholder.
  const std::wstring crlf = L"\r\n";
  // The box now holds \r, a, b, picture, c, \r, with the picture at 3. With \r\n for the first
  // break it stands at 4 in the text, and an uncorrected 3 would point at b.
  box->SetSel(0, 0);
  box->InsertText(L"\r");
  ASSERT_TRUE(box->GetContent(c, false, &crlf));
  EXPECT_EQ(c.text[static_cast<size_t>(c.objects[0].position)], pui::kObjectChar);

  // The selection only: positions from its start.
  box->SetSel(2, 4);
  c = Content(true);
  EXPECT_EQ(c.text, L"b\uFFFC");
  ASSERT_EQ(c.objects.size(), 1u);
  EXPECT_EQ(c.objects[0].position, 1);

  // A picture alone gives only its part; one whose file is not known is left out.
  box->Clear();
  ASSERT_TRUE(box->InsertImage(p));
  parts = Parts(Content());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].kind, 2);
  box->InsertObject(std::make_shared<pui::EmbeddedPicture>("/elsewhere/x.png", pui::Size{5, 5}, false));
  parts = Parts(Content());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].text, p);
}

TEST_F(InputBoxTest, CopyOffersHtmlAndTextAndPasteFallsThroughInOrder) {
  const std::wstring p = Picture("p.png", 20, 20, platform::kImagePng);
  box->InsertText(L"x");
  ASSERT_TRUE(box->InsertImage(p));
  box->SelectAll();
  // Sent as a key so that the window's key path is covered along with the copying.
  Key('C', pui::kModControl);
  {
    auto clip = pui::OpenClipboard();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetText(), std::wstring(L"x"));
    const auto html = clip->GetBytes(pui::RegisterFormat("HTML Format"));
    ASSERT_TRUE(html.has_value());
    CHtmlFormater f;
    // The bytes are cut at the first zero. Without one, find gives npos and substr keeps
    // everything.
    ASSERT_TRUE(f.ParseUtf8(html->substr(0, html->find('\0'))));
    std::vector<ContentItem> items;
    f.GetItems(items);
    while (!items.empty() && items.back().kind == ContentItem::kText && items.back().text.empty()) items.pop_back();
    EXPECT_EQ(items, (std::vector<ContentItem>{{ContentItem::kText, L"x"}, {ContentItem::kImage, p}}));
  }
  // Pasting it back puts both in again.
  box->SetSel(box->GetTextLength(), -1);
  Key('V', pui::kModControl);
  EXPECT_EQ(box->GetWText(), L"x\uFFFCx\uFFFC");
  EXPECT_GE(Count("imedit_textchange input"), 1);

  // HTML whose only picture is missing: the picture, then the file list, then the text.
  std::vector<std::string> files;
  // lparam points to the list here. The copy lets the test compare it after Paste has returned.
  view->on_notify = [&](pui::Notify& n) {
    if (n.type == "paste_hdrop") files = *reinterpret_cast<const std::vector<std::string>*>(n.lparam);
  };
  CHtmlFormater missing;
  missing.SetItems({{ContentItem::kImage, platform::Utf8ToWide((skin / "gone.png").string())}});
  std::wstring html;
  missing.Format(html);
  auto offer = [&](bool picture, bool file_list) {
    auto clip = pui::OpenClipboard();
    ASSERT_NE(clip, nullptr);
    // Without this, formats from the previous offer could remain and be pasted instead.
    clip->Empty();
    clip->SetBytes(pui::RegisterFormat("HTML Format"), platform::WideToUtf8(html));
    if (picture) {
      pui::ClipboardImage img;
      img.width = 30;
      img.height = 10;
      img.rgba.assign(30 * 10 * 4, 0xC0);
      ASSERT_TRUE(clip->SetImage(img));
    }
    if (file_list) clip->SetFileList({(skin / "a").string()});
    clip->SetText(L"plain");
  };
  box->Clear();
  offer(true, true);
  ASSERT_TRUE(box->Paste());
  ASSERT_EQ(box->ObjectCount(), 1);
  const fs::path pasted = box->GetObject(0).picture->Path();
  EXPECT_EQ(pasted.parent_path(), input);
  EXPECT_EQ(pasted.extension(), ".jpg");
  EXPECT_EQ(platform::WideToUtf8(box->PastedBitmapPath()), pasted.string());
  box->Clear();
  // With no picture on offer the box inserts nothing itself: it passes the files on in paste_hdrop
  // and stays empty.
  offer(false, true);
  ASSERT_TRUE(box->Paste());
  EXPECT_EQ(files, std::vector<std::string>({(skin / "a").string()}));
  EXPECT_TRUE(box->IsEmpty());
  offer(false, false);
  ASSERT_TRUE(box->Paste());
  EXPECT_EQ(box->GetWText(), L"plain");

  // A busy clipboard: not handled, the rich edit's own copy or paste runs.
  auto busy = pui::OpenClipboard();
  EXPECT_FALSE(box->Copy());
  EXPECT_FALSE(box->Paste());
}

TEST_F(InputBoxTest, EnterSendsOrBreaksTheLineByTheSendMode) {
  struct Row {
    int mode;
    uint32_t mods;
    // The modes mirror each other: in mode 0 Ctrl+Enter sends and Enter breaks the line, in mode 1
    // the reverse.
    bool sends;
  } rows[] = {{0, 0, false}, {0, pui::kModControl, true}, {1, 0, true}, {1, pui::kModControl, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + " " + std::to_string(r.mods));
    box->Clear();
    box->SetSendMode(r.mode);
    ASSERT_TRUE(pui::automation::Type(*view, box, "a"));
    // Cleared after typing so that only what the Enter key causes is counted.
    log.clear();
    Key(pui::VK_RETURN, r.mods);
    EXPECT_EQ(Count("click btn_sendmsg"), r.sends ? 1 : 0);
    // Sending leaves the text in the box, and a line break adds one \r.
    EXPECT_EQ(box->GetWText(), r.sends ? L"a" : L"a\r");
  }
  log.clear();
  ASSERT_TRUE(pui::automation::RightClick(*view, box));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_EQ(Count("rbtn_richedit input"), 1);
}

}  // namespace

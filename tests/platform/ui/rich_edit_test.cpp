// The rich edit on the headless backend: the behaviour table, and what only
// the model shows (objects' life, notifications, the dump).
#include "platform/ui/rich_edit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/image/image.h"
#include "platform/ui/automation.h"
#include "platform/ui/clipboard.h"
#include "tests/platform/ui/rich_edit_table.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using testing::ScaledMs;

// Tests a rich edit inside a window of the headless backend. The fixture is also the harness of
// the behaviour table: Reset opens a new window, and Type, Key and Settle send input to it through
// automation. The tests mix such user input with direct calls on `edit`, then read back the text,
// the objects, the clipboard, the notification log and the dump. `edit` points into the window
// that `view` holds, so a test calls Reset before using it and must not touch it after `view` is
// reset.
struct RichEditTest : testing::UiFixture, testing::RichEditHarness {
  std::unique_ptr<testing::TestView> view;
  RichEdit* edit = nullptr;

  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("R.xml", "<VerticalLayout><RichEdit name=\"rich\" height=\"100\"/><Button name=\"b\"/></VerticalLayout>");
  }
  void TearDown() override {
    view.reset();
    UiFixture::TearDown();
  }
  RichEdit& Reset() override {
    // The old window goes before the next one opens, so a table row starts without the text, undo
    // steps and callbacks of the row before.
    view.reset();
    view = Open("R.xml");
    edit = static_cast<RichEdit*>(automation::Select(view->GetPaintManager(), "rich")->GetInterface("RichEdit"));
    // Key names the window but no control, so the edit needs the focus for key steps to reach it.
    EXPECT_TRUE(automation::Focus(*view, edit));
    return *edit;
  }
  void Type(const std::string& utf8) override { EXPECT_TRUE(automation::Type(*view, edit, utf8)); }
  void Key(uint32_t vk, uint32_t modifiers) override { EXPECT_TRUE(automation::Key(*view, vk, modifiers)); }
  // The qualifier is needed: a plain Settle would find this method, which takes no argument.
  void Settle() override { EXPECT_TRUE(ui::Settle(ScaledMs(2000))); }
};

TEST_F(RichEditTest, BehaviourTable) { testing::RunRichEditTable(*this); }

// A native view mirrors the model by its changes: the mirror equals the text
// after user edits, code edits, undo, redo and clearing.
TEST_F(RichEditTest, ChangesLetAMirrorFollowTheText) {
  Reset();
  std::wstring mirror;
  edit->SetChangeObserver([&](int pos, int removed, const std::wstring& inserted) {
    // A fatal assert returns from this lambda alone. It keeps a bad range away from `replace`,
    // which throws when the position lies past the end.
    ASSERT_LE(static_cast<size_t>(pos + removed), mirror.size());
    mirror.replace(static_cast<size_t>(pos), static_cast<size_t>(removed), inserted);
  });
  Type("hello");
  edit->InsertObject(std::make_shared<EmbeddedPicture>("/p.png", Size{1, 1}, false));
  edit->SetSel(1, 3);
  Type("Y");
  edit->InsertText(L"ab");
  // "hello" and the picture, with "el" replaced by "Y" and "ab" put after it, make "hYablo" and
  // the placeholder.
  EXPECT_EQ(mirror, edit->GetWText());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(edit->Undo());
  EXPECT_EQ(mirror, edit->GetWText());
  ASSERT_TRUE(edit->Redo());
  EXPECT_EQ(mirror, edit->GetWText());
  edit->SetWText(L"new");
  EXPECT_EQ(mirror, L"new");
  edit->Clear();
  EXPECT_EQ(mirror, L"");
}

TEST_F(RichEditTest, PicturesAreStoppedAndFreedWhenTheyLeave) {
  Reset();
  auto kept = std::make_shared<EmbeddedPicture>("/p/a.gif", Size{10, 10}, true);
  // Weak references watch without owning: once the block below ends, only the control's text or
  // history can keep these two alive.
  std::weak_ptr<EmbeddedPicture> undone, cleared;
  {
    auto a = std::make_shared<EmbeddedPicture>("/p/b.png", Size{10, 10}, false);
    auto b = std::make_shared<EmbeddedPicture>("/p/c.png", Size{10, 10}, false);
    undone = a;
    cleared = b;
    ASSERT_TRUE(edit->InsertObject(a));
    ASSERT_TRUE(edit->Undo());
    ASSERT_TRUE(edit->InsertObject(b));  // drops the redo that held `a`
  }
  EXPECT_TRUE(undone.expired());
  ASSERT_FALSE(cleared.expired());
  EXPECT_EQ(edit->GetObject(0).position, 0);
  EXPECT_EQ(edit->GetObject(0).picture->Path(), "/p/c.png");
  EXPECT_EQ(edit->GetObject(1).picture, nullptr);
  edit->Clear();
  // Expiry shows that Clear drops the history too, since an undo step holding the picture would
  // keep it alive.
  EXPECT_TRUE(cleared.expired());
  EXPECT_FALSE(edit->CanUndo());

  ASSERT_TRUE(edit->InsertObject(kept));
  EXPECT_FALSE(kept->IsStopped());
  view.reset();  // the control goes with its window
  EXPECT_TRUE(kept->IsStopped());
  // The test's own reference keeps the picture readable after the control is gone. A count of 1
  // means that teardown did not stop it twice.
  EXPECT_EQ(kept->StopCount(), 1);
}

// A picture checks through the image layer that its file can be shown; its
// display size, GIF flag and background are the caller's and stay.
TEST_F(RichEditTest, APictureLoadsItsFileThroughTheImageLayer) {
  std::vector<uint8_t> px(30 * 20 * 4, 0x80);
  Image img;
  ASSERT_TRUE(img.LoadPixels(px.data(), 30, 20, 30 * 4));
  // The GIF's extension is in capitals, so finding the type from the name has to ignore case.
  const std::string png = (skin / "p.png").string(), gif = (skin / "a.GIF").string();
  ASSERT_TRUE(img.Save(png, kImagePng));
  ASSERT_TRUE(img.Save(gif, kImageGif));
  std::ofstream(skin / "bad.png") << "not a picture";
  // The bytes are those of the PNG that loads, so this row's refusal can only come from the name.
  std::filesystem::copy_file(png, skin / "p.txt");
  struct Row {
    std::string path;
    bool gif;
    bool loads;
  } rows[] = {
      {png, false, true},
      {gif, true, true},
      {(skin / "bad.png").string(), false, false},
      {(skin / "missing.png").string(), false, false},
      {(skin / "p.txt").string(), false, false},  // no picture type from its name
  };
  for (const auto& r : rows) {
    // The display size differs from the file's 30 x 20, so a Load that overwrote it would show.
    EmbeddedPicture p(r.path, Size{150, 100}, r.gif);
    EXPECT_FALSE(p.IsLoaded());
    EXPECT_EQ(p.Load(), r.loads) << r.path;
    EXPECT_EQ(p.IsLoaded(), r.loads) << r.path;
    EXPECT_EQ(p.DisplaySize().cx, 150);
    EXPECT_EQ(p.DisplaySize().cy, 100);
    EXPECT_EQ(p.IsGif(), r.gif);
    EXPECT_EQ(p.Path(), r.path);
  }
  EmbeddedPicture p(png, Size{30, 20}, false);
  EXPECT_EQ(p.Background(), 0xFFFFFFFFu);
  p.SetBackground(0xFF336699u);
  EXPECT_EQ(p.Background(), 0xFF336699u);
  p.Stop();
  EXPECT_TRUE(p.IsStopped());
  p.Restart();
  EXPECT_FALSE(p.IsStopped());
  // Restart clears the stopped state but leaves the count of stops.
  EXPECT_EQ(p.StopCount(), 1);
}

TEST_F(RichEditTest, NotificationsComeFromTheUserOnly) {
  Reset();
  edit->SetWText(L"by code");
  edit->ReplaceSel(L"!");
  ASSERT_TRUE(ui::Settle(ScaledMs(2000)));
  // The same string counts 1 after the typing below, so this zero does not come from a string that
  // could not match.
  EXPECT_EQ(std::count(log.begin(), log.end(), "textchanged rich"), 0);
  EXPECT_EQ(edit->GetWText(), L"by code!");
  Type("x");
  ASSERT_TRUE(ui::Settle(ScaledMs(2000)));
  EXPECT_EQ(std::count(log.begin(), log.end(), "textchanged rich"), 1);

  int ups = 0;
  edit->SetRightButtonUpCallback([&](int, int) { ++ups; });
  ASSERT_TRUE(automation::RightClick(*view, edit));
  ASSERT_TRUE(ui::Settle(ScaledMs(2000)));
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "rbuttonup rich"), 1);
}

TEST_F(RichEditTest, CopyGivesTheTextWithoutPlaceholdersAndTheDumpShowsTheModel) {
  Reset();
  Type("a");
  edit->InsertObject(std::make_shared<EmbeddedPicture>("/p.png", Size{1, 1}, false));
  Type("b");
  edit->SelectAll();
  EXPECT_EQ(edit->GetSelText(), L"a\uFFFCb");
  ASSERT_TRUE(edit->Copy());
  {
    // Holding `clip` keeps the clipboard open, which is what makes Copy and Paste fail below; the
    // end of the block releases it.
    auto clip = OpenClipboard();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetText(), std::wstring(L"ab"));
    // A busy clipboard: copy and paste report that they did nothing.
    EXPECT_FALSE(edit->Copy());
    EXPECT_FALSE(edit->Paste());
  }
  const Json::Value dump = automation::Dump(*view);
  const std::string text = automation::DumpText(*view);
  EXPECT_NE(text.find("\"objects\":1"), std::string::npos) << text;
  // The literal is split because "b" is a hex digit and would be read as part of the escape before
  // it. The three bytes are U+FFFC in UTF-8.
  EXPECT_NE(text.find("a\xef\xbf\xbc" "b"), std::string::npos) << text;
}

}  // namespace
}  // namespace platform::ui

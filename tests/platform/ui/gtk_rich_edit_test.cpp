// The rich edit on real windows: the behaviour table of the headless model
// run again with real keys (XTest) into the native text view, which must
// show the model's text and selection after every step; pictures in child
// anchors; the user's clicks moving the model's caret; the right button
// going to the toolkit instead of GTK's own menu; input-method commits, Tab,
// read-only, and a secret text kept off the X primary selection.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "platform/codepage/utf8.h"
#include "platform/ui/automation.h"
#include "platform/ui/messages.h"
#include "platform/ui/rich_edit.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/platform/ui/rich_edit_table.h"
#include "tests/support/screenshot_check.h"

namespace platform::ui {
namespace {

using testing::GtkFixture;
using testing::ScaledMs;

const char* KeyName(uint32_t vk) {
  switch (vk) {
    case VK_RETURN: return "Return";
    case VK_DELETE: return "Delete";
    case VK_LEFT: return "Left";
    case VK_RIGHT: return "Right";
    case VK_HOME: return "Home";
    case VK_END: return "End";
    case VK_BACK: return "BackSpace";
    default: return nullptr;
  }
}

struct GtkRichEditTest : GtkFixture, testing::RichEditHarness {
  std::unique_ptr<testing::TestView> view;
  RichEdit* edit = nullptr;

  void SetUp() override {
    GtkFixture::SetUp();
    WriteLayout("R.xml",
                "<VerticalLayout bkcolor=\"#FFFFFFFF\"><RichEdit name=\"rich\" float=\"true\" pos=\"10,40,390,240\"/>"
                "<Button name=\"b\" float=\"true\" pos=\"10,250,100,280\"/></VerticalLayout>");
  }
  void TearDown() override {
    view.reset();
    GtkFixture::TearDown();
  }
  RichEdit& Reset() override {
    view.reset();
    view = Open("R.xml", 100, 100);
    edit = static_cast<RichEdit*>(view->GetPaintManager().FindControl("rich")->GetInterface("RichEdit"));
    EXPECT_TRUE(automation::Focus(*view, edit));
    view->PostMessage(WM_NULL);
    // The text view has the keyboard before real keys go to it.
    EXPECT_TRUE(WaitFor([&] { return HasFocus(); }));
    return *edit;
  }
  // The text view that has the keyboard, or null.
  GtkTextView* FocusedTextView() {
    GList* tops = gtk_window_list_toplevels();
    GtkTextView* focused = nullptr;
    for (GList* t = tops; t; t = t->next) {
      GtkWidget* f = gtk_window_get_focus(GTK_WINDOW(t->data));
      if (f && GTK_IS_TEXT_VIEW(f) && gtk_widget_has_focus(f)) focused = GTK_TEXT_VIEW(f);
    }
    g_list_free(tops);
    return focused;
  }
  bool HasFocus() { return FocusedTextView() != nullptr; }
  // Real key presses where XTest has them; what it cannot type goes in as
  // the window's characters.
  void Type(const std::string& utf8) override {
    for (size_t pos = 0; pos < utf8.size();) {
      const size_t at = pos;
      const long cp = platform::DecodeUtf8At(utf8.data(), utf8.size(), &pos);
      if (cp == '\b') input->Key("BackSpace");
      else if (cp >= 0x20 && cp < 0x7F) input->Type(std::string(1, static_cast<char>(cp)));
      else EXPECT_TRUE(automation::Type(*view, edit, utf8.substr(at, pos - at)));
    }
  }
  void Key(uint32_t vk, uint32_t mods) override {
    std::string letter;
    const char* name = KeyName(vk);
    if (!name && vk >= 'A' && vk <= 'Z') {
      letter = std::string(1, static_cast<char>(vk - 'A' + 'a'));
      name = letter.c_str();
    }
    ASSERT_NE(name, nullptr) << "no key for " << vk;
    std::vector<const char*> chord;
    if (mods & kModAlt) chord.push_back("Alt_L");
    if (mods & kModControl) chord.push_back("Control_L");
    if (mods & kModShift) chord.push_back("Shift_L");
    chord.push_back(name);
    input->Chord(chord);
  }
  // Every X event XTest made has reached GTK and been handled; then the
  // native view shows what the model holds.
  void Settle() override {
    // Code runs in the UI thread's messages, after which the native view
    // follows the model: one message stands for that.
    view->PostMessage(WM_NULL);
    input->Sync();
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    EXPECT_TRUE(ui::Settle(ScaledMs(2000)));
    std::string shown;
    int s = -1, e = -1;
    ASSERT_TRUE(gtk::NativeEditState(view->GetHWND(), edit->Id(), &shown, &s, &e));
    EXPECT_EQ(Utf8ToWide(shown), edit->GetWText());
    EXPECT_EQ(s, edit->SelStart());
    EXPECT_EQ(e, edit->SelEnd());
  }
  Point ScreenOf(int x, int y) {
    const Rect w = XRect(*view);
    return Point{w.left + x, w.top + y};
  }
};

TEST_F(GtkRichEditTest, BehaviourTableRunsOnTheNativeTextView) { testing::RunRichEditTable(*this); }

TEST_F(GtkRichEditTest, PicturesShowInChildAnchorsAndLeaveWithTheirText) {
  Reset();
  WriteSolidPng("red.png", 20, 20, 1, 0, 0, 1);
  const std::string red = (skin / "red.png").string();
  // The smallest GIF: one frame, 1 x 1.
  const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF,
                               0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,
                               0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,
                               0x3B};
  Write("dot.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  Type("ab");
  Settle();
  edit->InsertObject(std::make_shared<EmbeddedPicture>(red, Size{40, 40}, false));
  edit->InsertObject(std::make_shared<EmbeddedPicture>((skin / "dot.gif").string(), Size{16, 16}, true));
  edit->InsertObject(std::make_shared<EmbeddedPicture>((skin / "missing.png").string(), Size{16, 16}, false));
  view->PostMessage(WM_NULL);
  Settle();
  EXPECT_EQ(gtk::NativePictureCount(view->GetHWND(), edit->Id()), 3);
  // The view lies exactly on its control.
  Rect placed;
  ASSERT_TRUE(gtk::NativeChildRect(view->GetHWND(), edit->Id(), &placed));
  EXPECT_EQ(placed, edit->GetPos());
  EXPECT_EQ(LinesWith("missing.png"), 1u);  // one line; its place stays in the text
  // The picture shows, at its display size, inside the edit (read from the X server).
  const std::string path = Shot(*view, "rich_edit_pictures");
  orv::testing::ScreenshotCheck shot(path);
  int red_pixels = 0;
  const Rect r = edit->GetPos();
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) red_pixels += shot.At(x, y) == 0xFF0000;
  EXPECT_GE(red_pixels, 40 * 40 * 9 / 10);
  EXPECT_LE(red_pixels, 40 * 40);
  // Undo takes the last picture out of the text and the view.
  Key('Z', kModControl);
  Settle();
  EXPECT_EQ(gtk::NativePictureCount(view->GetHWND(), edit->Id()), 2);
  edit->Clear();
  view->PostMessage(WM_NULL);
  Settle();
  EXPECT_EQ(gtk::NativePictureCount(view->GetHWND(), edit->Id()), 0);
}

TEST_F(GtkRichEditTest, ClicksMoveTheModelsCaretAndTheRightButtonIsTheToolkits) {
  Reset();
  Type("hello world");
  Settle();
  ASSERT_EQ(edit->Caret(), 11);
  // A click at the text's start puts the model's caret there; typing goes in there.
  const Rect r = edit->GetPos();
  const Point start = ScreenOf(r.left + 1, r.top + 3);
  input->Click(start.x, start.y);
  ASSERT_TRUE(WaitFor([&] { return edit->Caret() == 0; })) << edit->Caret();
  Type("X");
  Settle();
  EXPECT_EQ(edit->GetWText(), L"Xhello world");

  // The right button reaches the control (its callback), and GTK opens no menu of its own.
  int rbuttons = 0;
  edit->SetRightButtonUpCallback([&](int, int) { ++rbuttons; });
  GList* before = gtk_window_list_toplevels();
  const guint windows_before = g_list_length(before);
  g_list_free(before);
  const Point mid = ScreenOf((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  input->Click(mid.x, mid.y, 3);
  ASSERT_TRUE(WaitFor([&] { return rbuttons == 1; }));
  Settle();
  GList* after = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(after), windows_before);
  g_list_free(after);
}

TEST_F(GtkRichEditTest, InputMethodCommitsTypeIntoTheModelAndTabLeavesTheView) {
  Reset();
  int ime_chars = 0;
  view->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    ime_chars += code == WM_IME_CHAR;
    return false;
  };
  Type("a");
  Settle();
  // A composition the input method ends with two characters: each arrives
  // as WM_IME_CHAR and types once.
  gtk::PutImeCommit(view->GetHWND(), "\u4f60\u597d");
  Settle();
  EXPECT_EQ(edit->GetWText(), L"a\u4f60\u597d");
  EXPECT_EQ(ime_chars, 2);
  // Tab follows the toolkit's order: the button takes the focus and the text
  // view gives up the keyboard; typing then leaves the text alone.
  input->Key("Tab");
  ASSERT_TRUE(WaitFor([&] { return view->GetPaintManager().GetFocus() == view->GetPaintManager().FindControl("b"); }));
  ASSERT_TRUE(WaitFor([&] { return !HasFocus(); }));
  input->Type("z");
  Settle();
  EXPECT_EQ(edit->GetWText(), L"a\u4f60\u597d");
}

TEST_F(GtkRichEditTest, ReadOnlyAndSecretTextsStayWhereTheyBelong) {
  Reset();
  edit->SetSecret(true);
  Type("pin 1234");
  Settle();
  // The user selects it with the pointer: the model's selection follows,
  // but no other program can read it from the primary selection, and the
  // dump masks it.
  const Rect r = edit->GetPos();
  const Point from = ScreenOf(r.left + 1, r.top + 3), to = ScreenOf(r.right - 5, r.top + 3);
  input->MoveTo(from.x, from.y);
  input->Button(1, true);
  input->MoveTo((from.x + to.x) / 2, to.y);
  input->MoveTo(to.x, to.y);
  input->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return edit->SelStart() == 0 && edit->SelEnd() == 8; }))
      << edit->SelStart() << " " << edit->SelEnd();
  Settle();
  gchar* primary = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY));
  EXPECT_EQ(primary, nullptr) << primary;
  g_free(primary);
  const std::string dump = automation::DumpText(*view);
  EXPECT_EQ(dump.find("1234"), std::string::npos) << dump;
  // Read-only: the view takes no edit of the user's, the model no key.
  edit->SetReadOnly(true);
  view->PostMessage(WM_NULL);
  Settle();
  GtkTextView* text_view = FocusedTextView();
  ASSERT_NE(text_view, nullptr);
  EXPECT_FALSE(gtk_text_view_get_editable(text_view));
  Key(VK_END, 0);
  input->Type("x");
  Settle();
  EXPECT_EQ(edit->GetWText(), L"pin 1234");
}

}  // namespace
}  // namespace platform::ui

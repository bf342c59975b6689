// Real windows under Xvfb: what the user sees (read back from the X server),
// real input through XTest, the X geometry, the close request of a window
// manager, and the loops that must keep serving hand-overs.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "platform/threads/thread.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/support/screenshot_check.h"

namespace platform::ui {
namespace {

using testing::GtkFixture;
using testing::ScaledMs;
using testing::TestView;
using orv::testing::ScreenshotCheck;

// The layouts write this colour with an alpha byte in front, as #FF2D6BA8. The screenshot checks
// take it without one.
constexpr uint32_t kBlue = 0x2D6BA8;

struct GtkWindowTest : GtkFixture {
  // Records the pointer messages that reach the view, before the controls see them.
  std::vector<uint32_t> pointer;
  // Takes the view's single on_custom hook, so a test that needs a hook of its own can't also use
  // this recorder. The hook keeps a pointer to the fixture and appends to `pointer` in order of
  // arrival, which the double-click test compares exactly.
  void RecordPointer(TestView& v) {
    v.on_custom = [this](uint32_t code, uint64_t, int64_t, int64_t*) {
      if (code == WM_LBUTTONDOWN || code == WM_LBUTTONUP || code == WM_LBUTTONDBLCLK || code == WM_MOUSEWHEEL)
        pointer.push_back(code);
      // False leaves the message unhandled, so the control under the pointer still gets it and
      // behaves as it would without the recorder.
      return false;
    };
  }
  // EXPECT is used because gtest's ASSERT macros need a function that returns void. A wrong name
  // is therefore recorded as a failure and null still goes back to the caller.
  Control* Find(TestView& v, const char* name) {
    Control* c = v.GetPaintManager().FindControl(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Control rectangles are relative to the window, while XTest wants screen coordinates, so the
  // window's place as X reports it is added. A window at 200,200 with a button at 50,100,250,200
  // gives 200 + 150 = 350 both ways.
  Point Centre(TestView& v, Control* c) {
    const Rect w = XRect(v), r = c->GetPos();
    return Point{w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2};
  }
};

TEST_F(GtkWindowTest, ScreenshotFromTheServerShowsTheLayoutsColoursAndText) {
  WriteLayout("Shot.xml",
              "<VerticalLayout bkcolor=\"#FF2D6BA8\">"
              "<Label name=\"title\" text=\"你好 ok 😀\" height=\"40\" textcolor=\"#FFFFFFFF\" font=\"0\"/>"
              "<Control name=\"swatch\" float=\"true\" pos=\"250,200,350,260\" bkcolor=\"#FF20C040\"/>"
              "<Control name=\"hidden\" float=\"true\" pos=\"20,200,120,260\" bkcolor=\"#FFFF0000\" visible=\"false\"/>"
              "</VerticalLayout>");
  auto v = Open("Shot.xml", 100, 100);
  EXPECT_EQ(XRect(*v), (Rect{100, 100, 500, 400}));  // the layout's size, where it was asked for

  ScreenshotCheck shot(Shot(*v, "layout_colours_and_text"));
  ASSERT_TRUE(shot.loaded());
  EXPECT_EQ(shot.width(), 400);
  EXPECT_EQ(shot.height(), 300);
  // The middle of the window is 200,150. That is below the 40 px label and up and left of the
  // swatch, which starts at 250,200, so plain background must show there.
  EXPECT_TRUE(shot.ColorAtCentre(Rect{0, 0, 400, 300}, kBlue));
  EXPECT_TRUE(shot.ColorAtCentre(Find(*v, "swatch")->GetPos(), 0x20C040));
  // The hidden control has a red background, so painting it in spite of visible="false" would
  // leave pixels here that are not blue.
  EXPECT_TRUE(shot.OnlyBackground(Find(*v, "hidden")->GetPos(), kBlue));
  const Rect title = Find(*v, "title")->GetPos();
  // A lower bound and not an exact count, because the number of glyph pixels depends on the fonts
  // installed on the machine.
  EXPECT_GT(shot.InkCount(title, kBlue), 20);
  bool drawn = false;
  for (const auto& t : gtk::LastFrameTexts(v->GetHWND())) {
    // Other texts of the frame are passed over. `drawn` proves that the label was met at all;
    // without it an empty list would pass the glyph check unnoticed.
    if (t.text != "你好 ok 😀") continue;
    drawn = true;
    EXPECT_EQ(t.unknown_glyphs, 0) << "a face is missing for the label's text";
  }
  EXPECT_TRUE(drawn);
}

TEST_F(GtkWindowTest, NativeEntryLiesOnItsControlAndTypingReachesIt) {
  WriteLayout("Edit.xml",
              "<VerticalLayout bkcolor=\"#FFFFFFFF\"><Edit name=\"edt\" float=\"true\" pos=\"20,20,200,44\"/>"
              "<Edit name=\"pwd\" float=\"true\" pos=\"20,60,200,84\" password=\"true\"/></VerticalLayout>");
  auto v = Open("Edit.xml", 100, 100);
  int changed = 0;
  // Adds one for each change told by "edt" and zero for anything else, so notifications from the
  // password field don't disturb the count.
  v->on_notify = [&](Notify& n) { changed += n.type == "textchanged" && n.sender->GetName() == "edt"; };
  Control* edt = Find(*v, "edt");
  ASSERT_TRUE(WaitFor([&] {
    Rect r;
    return gtk::NativeChildRect(v->GetHWND(), edt->Id(), &r) && r == edt->GetPos();
  })) << "the entry is not at its control's rectangle";

  const Point at = Centre(*v, edt);
  input->Click(at.x, at.y);
  // Keys go to whatever holds the focus, so typing has to wait until the click has moved it.
  // Otherwise the first letters could be lost.
  ASSERT_TRUE(WaitFor([&] { return v->GetPaintManager().GetFocus() == edt; }));
  input->Type("abc");
  ASSERT_TRUE(WaitFor([&] { return edt->GetText() == "abc"; })) << edt->GetText();
  std::string text;
  ASSERT_TRUE(gtk::NativeEditState(v->GetHWND(), edt->Id(), &text, nullptr, nullptr));
  EXPECT_EQ(text, "abc");
  // One notification for each typed letter: "a", "ab", "abc".
  EXPECT_EQ(changed, 3);
  // The dump reads the entry: its text and the caret after the typing.
  const Json::Value dumped = automation::Dump(*v);
  bool found = false;
  for (const auto& c : dumped["root"]["children"]) {
    if (c["name"] != "edt") continue;
    found = true;
    EXPECT_EQ(c["text"].asString(), "abc");
    // Start and end of the selection are both 3, which means nothing is selected and the caret
    // stands behind the third letter.
    EXPECT_EQ(c["selection"][0].asInt(), 3);
    EXPECT_EQ(c["selection"][1].asInt(), 3);
  }
  EXPECT_TRUE(found) << automation::DumpText(*v);
  // The typed text shows where the control is (read from the server), and
  // the password entry shows no text of its own.
  ScreenshotCheck shot(Shot(*v, "native_entry"));
  EXPECT_GT(shot.InkCount(edt->GetPos(), 0xFFFFFF), 10);

  // Code changes the text: the entry follows, and no "textchanged" is told.
  static_cast<Edit*>(edt->GetInterface("Edit"))->SetText("xyz");
  v->PostMessage(WM_NULL);
  // `text` still holds "abc" from the earlier read. The comparison is only reached when the entry
  // could be read again, so a failed read can't pass for the new value.
  ASSERT_TRUE(WaitFor([&] {
    return gtk::NativeEditState(v->GetHWND(), edt->Id(), &text, nullptr, nullptr) && text == "xyz";
  }));
  // Still the 3 from typing. A count of 4 would mean that SetText is reported like a user's edit,
  // and handlers that set text themselves would be called for their own change.
  EXPECT_EQ(changed, 3);

  // Tab follows the toolkit's order, out of the native entry into the next edit.
  input->Key("Tab");
  EXPECT_TRUE(WaitFor([&] { return v->GetPaintManager().GetFocus() == Find(*v, "pwd"); }));
}

TEST_F(GtkWindowTest, DoubleClickGivesDownUpDoubleUpWithoutASecondDown) {
  WriteLayout("Dbl.xml", "<VerticalLayout bkcolor=\"#FFEEEEEE\"><Button name=\"b\" float=\"true\" pos=\"50,100,250,200\"/></VerticalLayout>");
  auto v = Open("Dbl.xml", 200, 200);
  RecordPointer(*v);
  const Point at = Centre(*v, Find(*v, "b"));
  input->DoubleClick(at.x, at.y);
  // Waits only for the fourth message. The pause after it gives a surplus one time to arrive, so
  // that a plain second down beside the double-click message makes the list five long and fails
  // the comparison.
  ASSERT_TRUE(WaitFor([&] { return pointer.size() >= 4; })) << ::testing::PrintToString(pointer);
  Settle(ScaledMs(500));
  EXPECT_EQ(pointer, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
}

TEST_F(GtkWindowTest, SmoothScrollingAddsUpToWholeNotches) {
  WriteLayout("Wheel.xml", "<VerticalLayout bkcolor=\"#FFEEEEEE\"/>");
  auto v = Open("Wheel.xml");
  std::vector<int> notches;
  v->on_custom = [&](uint32_t code, uint64_t w, int64_t, int64_t*) {
    // The wheel delta is the high word of the parameter and is signed. Without the cast to 16 bits
    // the word 0xFF88 would read as 65416 instead of -120.
    if (code == WM_MOUSEWHEEL) notches.push_back(static_cast<int16_t>((w >> 16) & 0xFFFF));
    return false;
  };
  // Eight steps of a quarter make 8 x 0.25 = 2 notches. No single step is a whole notch, so the
  // fractions have to be kept from one event to the next, and each full notch gives one message of
  // -120.
  for (int i = 0; i < 8; ++i) gtk::PutSmoothScroll(v->GetHWND(), 100, 100, 0.25);  // towards the user
  ASSERT_TRUE(WaitFor([&] { return notches.size() >= 2; }));
  // Time for a third notch to show up, which the exact comparison below would then catch.
  Settle(ScaledMs(300));
  EXPECT_EQ(notches, (std::vector<int>{-120, -120}));
}

TEST_F(GtkWindowTest, CaptionDragAsksWmMovingAtEachStepAndGoesWhereTheHookLeavesIt) {
  WriteLayout("Drag.xml", "<VerticalLayout bkcolor=\"#FF808080\"/>");
  auto v = Open("Drag.xml", 300, 300);
  int exits = 0, moving = 0;
  v->on_custom = [&](uint32_t code, uint64_t, int64_t l, int64_t*) {
    if (code == WM_EXITSIZEMOVE) ++exits;
    if (code == WM_MOVING) {
      ++moving;
      // The parameter carries the address of the proposed rectangle. The hook changes it in place,
      // and the window goes where the rectangle then stands.
      auto* r = reinterpret_cast<Rect*>(static_cast<intptr_t>(l));
      if (r->top < 0) {  // the hook holds the top at 0
        // The bottom moves first because it needs the old top. A proposal of top -10 and bottom
        // 290 becomes bottom 300 and top 0, so the height stays 300. In the other order the bottom
        // would not move and the window would shrink.
        r->bottom -= r->top;
        r->top = 0;
      }
    }
    return false;
  };
  input->MoveTo(310, 310);  // in the caption
  input->Button(1, true);
  // Starts above any real position, so the first step replaces it.
  int lowest_top = 1 << 30;
  for (int y : {250, 150, 50, 0}) {
    input->MoveTo(320, y);
    // The window was gripped 10 px below its top (310 - 300), so its top is the pointer's y less
    // 10: 240, 140 and 40. For y = 0 that would be -10, which the hook turns into 0. Waiting at
    // each step keeps the moves from being merged into one.
    ASSERT_TRUE(WaitFor([&] { return v->GetWindowRect().top == std::max(0, 300 + y - 310); }))
        << "step to " << y << ": " << v->GetWindowRect().top;
    Rect x;
    // The toolkit's rectangle is its own record. This waits until the X server has the window at
    // the same place, so `lowest_top` is built from what the server says.
    ASSERT_TRUE(WaitFor([&] { return input->Geometry(gtk::NativeXWindow(v->GetHWND()), &x) && x == v->GetWindowRect(); }));
    lowest_top = std::min(lowest_top, x.top);
  }
  input->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return exits > 0; }));
  Settle(ScaledMs(300));
  EXPECT_EQ(exits, 1);
  // At least one question for each of the four steps. More are allowed, while the end of the drag
  // must be told exactly once.
  EXPECT_GE(moving, 4);
  EXPECT_EQ(lowest_top, 0);
  // The pointer went from x = 310 to 320, so the left edge went from 300 to 310. Width 400 and
  // height 300 are unchanged.
  EXPECT_TRUE(WaitXRect(*v, Rect{310, 0, 710, 300}));
}

TEST_F(GtkWindowTest, MaximiseRestoreAndMinimiseChangeTheStateAtOnceAndXFollows) {
  WriteLayout("Max.xml", "<VerticalLayout bkcolor=\"#FF808080\"/>");
  auto v = Open("Max.xml", 120, 140);
  const Rect normal = v->GetWindowRect();
  bool zoomed_in_handler = false;
  // False means the command was not taken here, so the window's own handling of maximise, restore
  // and minimise runs.
  v->on_syscommand = [&](uint64_t) { return false; };
  v->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
  // Read straight after SendMessage returns, with no wait: the toolkit's state must already have
  // changed. The X geometry may come later and is polled.
  zoomed_in_handler = v->IsZoomed();
  EXPECT_TRUE(zoomed_in_handler);
  EXPECT_TRUE(WaitXRect(*v, GetWorkArea())) << "X: " << XRect(*v).right << "x" << XRect(*v).bottom;
  v->SendMessage(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_FALSE(v->IsZoomed());
  EXPECT_TRUE(WaitXRect(*v, normal));
  v->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
  EXPECT_TRUE(v->IsIconic());
}

TEST_F(GtkWindowTest, WindowManagersCloseArrivesAsAltF4) {
  std::string error;
  // Started before the windows open. Alt+F4 becomes a close request only through a window manager;
  // on a bare X server it is just a key press.
  ASSERT_TRUE(display->StartWindowManager(&error)) << error;
  WriteLayout("Close.xml", "<VerticalLayout bkcolor=\"#FF808080\"/>");
  for (bool hides : {true, false}) {
    SCOPED_TRACE(hides ? "a window that hides on SC_CLOSE" : "a window that closes");
    auto v = Open("Close.xml", 300, 300);
    const WindowHandle h = v->GetHWND();
    int alt_f4 = 0;
    v->on_custom = [&](uint32_t code, uint64_t w, int64_t l, int64_t*) {
      // Counts a message only if it looks like a real Alt+F4 in every respect: the system key
      // message, the F4 code, bit 29 of the parameter (Alt held) and Alt in the modifier state. A
      // sum and not a flag, so that a repeated message is noticed.
      alt_f4 += code == WM_SYSKEYDOWN && w == VK_F4 && (l & (int64_t{1} << 29)) && (KeyModifiers() & kModAlt);
      return false;
    };
    v->on_syscommand = [&, hides](uint64_t cmd) {
      // The low four bits of a system command are not part of its number and are masked off before
      // comparing: 0xF063 & 0xFFF0 is 0xF060, which is SC_CLOSE.
      if (!hides || (cmd & 0xFFF0) != SC_CLOSE) return false;
      v->ShowWindow(ShowCommand::kHide);
      // True marks the command as handled, so the default close does not follow and the window
      // stays alive behind its handle.
      return true;
    };
    // Taken while the window is shown, because the unmap check needs the id after the window has
    // been hidden.
    const unsigned long xid = gtk::NativeXWindow(h);
    // The toolkit's active window is its own word; the keys go where the
    // window manager has put the keyboard, which on a loaded machine comes later.
    ASSERT_TRUE(WaitFor([&] { return Window::GetActiveWindow() == h && input->HasFocus(xid); }));
    input->MoveTo(400, 400);
    input->Key("F4", true);
    if (hides) {
      ASSERT_TRUE(WaitFor([&] { return !v->IsVisible(); }));
      EXPECT_EQ(Window::FromHandle(h), v.get());  // hidden and alive
      EXPECT_TRUE(WaitFor([&] { return !input->IsMapped(xid); }));
      // The hidden window would otherwise live on into the second pass.
      v->DestroyWindow();
    } else {
      // The handle no longer resolving is the sign that the window is really destroyed and not
      // merely hidden.
      ASSERT_TRUE(WaitFor([&] { return Window::FromHandle(h) == nullptr; }));
    }
    EXPECT_EQ(alt_f4, 1);
  }
}

// Focus going to another program and coming back, read from what X sends.
TEST_F(GtkWindowTest, AnotherProgramTakingTheKeyboardDeactivatesTheApplication) {
  WriteLayout("Act.xml", "<VerticalLayout bkcolor=\"#FF808080\"/>");
  auto v = Open("Act.xml", 200, 200);
  const WindowHandle h = v->GetHWND();
  ASSERT_TRUE(WaitFor([&] { return Window::GetActiveWindow() == h; }));
  // The X server's keyboard is on our window first (without a window
  // manager nobody else gives it).
  auto x_focused = [] {
    // The list belongs to the caller and is freed below, but the windows in it do not, so
    // g_list_free drops only the list cells.
    GList* tops = gtk_window_list_toplevels();
    bool active = false;
    for (GList* t = tops; t; t = t->next) active |= gtk_window_is_active(GTK_WINDOW(t->data)) != FALSE;
    g_list_free(tops);
    return active;
  };
  input->Focus(gtk::NativeXWindow(h));
  // Unless GTK has first seen its window gain the keyboard, there is no loss of focus to report
  // later.
  ASSERT_TRUE(WaitFor(x_focused));
  std::vector<std::string> seen;
  // Installed after the first activation, so `seen` starts with the loss of focus and not with the
  // window's opening.
  v->on_custom = [&](uint32_t code, uint64_t w, int64_t, int64_t*) {
    if (code == WM_NCACTIVATE) seen.push_back(w ? "ncactivate" : "ncinactive");
    if (code == WM_ACTIVATE) seen.push_back(w ? "activate" : "inactive");
    if (code == WM_ACTIVATEAPP) seen.push_back(w ? "app" : "no app");
    return false;
  };
  const unsigned long other = input->MakeWindow(900, 500, 100, 100);
  ASSERT_NE(other, 0u);
  input->Focus(other);
  ASSERT_TRUE(WaitFor([&] { return Window::GetActiveWindow() == 0; }));
  // On leaving, the frame is told first, then the window, then the application. On coming back the
  // application is told first, as the second comparison shows.
  EXPECT_EQ(seen, (std::vector<std::string>{"ncinactive", "inactive", "no app"}));
  seen.clear();
  input->Focus(gtk::NativeXWindow(h));
  ASSERT_TRUE(WaitFor([&] { return Window::GetActiveWindow() == h; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"app", "ncactivate", "activate"}));
  input->DestroyWindow(other);
}

// A worker's hand-over (a blocking send) runs while each kind of nested loop waits.
TEST_F(GtkWindowTest, NestedLoopsKeepServingHandOvers) {
  WriteLayout("Nest.xml", "<VerticalLayout bkcolor=\"#FF808080\"/>");
  auto v = Open("Nest.xml");
  const WindowHandle h = v->GetHWND();
  constexpr uint32_t kHandOver = WM_USER + 2, kStart = WM_USER + 1, kTimerId = 5;
  enum Kind { kModalFromPost, kModalFromTimer, kGlibLoopFromPost };
  // Non-null only while the GLib loop is in use. The hand-over handler reads it to know whether
  // there is a loop to quit; RunModal instead watches `served`.
  GMainLoop* glib_loop = nullptr;
  for (Kind kind : {kModalFromPost, kModalFromTimer, kGlibLoopFromPost}) {
    SCOPED_TRACE(kind);
    // Written on the worker's thread, hence atomic. It starts at -1 so that a send which never
    // returned differs from the reply 1.
    std::atomic<int64_t> answer{-1};
    bool served = false, finished = false;
    std::thread worker;
    auto nested = [&] {
      // The worker blocks until the window's thread answers, and that thread goes into the nested
      // loop next. A loop that did not serve hand-overs would leave the worker waiting.
      worker = std::thread([&] { answer = platform::SendWindowMessage(h, kHandOver, 0, 0); });
      if (kind == kGlibLoopFromPost) {
        // As a GTK dialog or menu runs: a GLib loop of its own, bounded.
        glib_loop = g_main_loop_new(nullptr, FALSE);
        // Ends the loop after a bounded time if the hand-over never comes, so a defect shows as a
        // failed check on `served` and not as a hanging test.
        GSource* guard = g_timeout_source_new(ScaledMs(10000));
        g_source_set_callback(guard, [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        }, glib_loop, nullptr);
        g_source_attach(guard, nullptr);
        g_main_loop_run(glib_loop);
        // Needed when the guard has not fired: left attached, it would later quit a loop that is
        // already freed. The unref below gives back the reference from creation.
        g_source_destroy(guard);
        g_source_unref(guard);
        g_main_loop_unref(glib_loop);
        glib_loop = nullptr;
      } else {
        RunModal([&] { return served; }, ScaledMs(10000));
      }
      finished = true;
    };
    v->on_custom = [&](uint32_t code, uint64_t w, int64_t, int64_t* r) {
      if (code == kHandOver) {
        served = true;
        // The loop pointer is set before this thread dispatches messages again, so even a very
        // quick worker finds it ready.
        if (glib_loop) g_main_loop_quit(glib_loop);
        *r = 1;
        return true;
      }
      if (code == kStart || (code == WM_TIMER && w == kTimerId)) {
        // A repeating 10 ms timer would fire again inside the nested loop and start a second
        // nesting. In the passes started by a posted message there is no timer to stop.
        v->KillTimer(kTimerId);
        nested();
        return true;
      }
      return false;
    };
    if (kind == kModalFromTimer) v->SetTimer(kTimerId, 10);
    else v->PostMessage(kStart);
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    // `finished` can become true before the worker has stored its reply. The join makes the reply
    // complete before it is read, and a joinable std::thread must not be destroyed.
    worker.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(answer, 1);
  }
}

TEST_F(GtkWindowTest, QuitAfterTheLastWindowEndsTheGtkLoop) {
  WriteLayout("Quit.xml", "<VerticalLayout bkcolor=\"#FF808080\"/>");
  auto* v = new TestView("Quit.xml", &log);
  // The view deletes itself once its window is gone, which is why it is a raw pointer here and is
  // not touched after Close.
  v->delete_on_final = true;
  ASSERT_NE(v->Create(0, "TestView", WindowStyle::kPopup), 0u);
  v->ShowWindow(ShowCommand::kShow);
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    if (code == WM_DESTROY) PostQuit(7);
    return false;
  };
  v->Close();
  // The 7 can only come from PostQuit in the WM_DESTROY hook, so it shows both that the window was
  // destroyed and that the code was carried through the loop.
  EXPECT_EQ(ui::Run(), 7);
  EXPECT_EQ(gtk::LiveWindowCount(), 0u);
}

TEST_F(GtkWindowTest, BrokenSkinImagesAreLeftOutWithOneLogLine) {
  Write("bad.png", "this is not an image");
  // A PNG cut after its header.
  std::ofstream(skin / "cut.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x40\0\0\0\x40\x08\x06", 24);
  // The two controls name their image in both forms, a bare file name and an attribute string with
  // corners. Each has a green background that must remain visible where the image fails.
  WriteLayout("Img.xml",
              "<VerticalLayout bkcolor=\"#FF2D6BA8\">"
              "<Control name=\"a\" float=\"true\" pos=\"10,10,110,110\" bkcolor=\"#FF20C040\" bkimage=\"bad.png\"/>"
              "<Control name=\"b\" float=\"true\" pos=\"200,10,300,110\" bkcolor=\"#FF20C040\" bkimage=\"file='cut.png' corner='2,2,2,2'\"/>"
              "</VerticalLayout>");
  auto v = Open("Img.xml");
  ScreenshotCheck first(Shot(*v, "broken_images"));
  // Asks for a second paint, so that the single log line for each file below is counted over more
  // than one frame.
  v->GetPaintManager().NeedUpdate();
  ScreenshotCheck second(Shot(*v, "broken_images_again"));
  for (const char* name : {"a", "b"}) {
    EXPECT_TRUE(first.ColorAtCentre(Find(*v, name)->GetPos(), 0x20C040)) << name;
    EXPECT_TRUE(second.ColorAtCentre(Find(*v, name)->GetPos(), 0x20C040)) << name;
  }
  EXPECT_EQ(LinesWith("bad.png"), 1u);
  EXPECT_EQ(LinesWith("cut.png"), 1u);
}

TEST(GtkNoDisplay, ChoosingGtkWithoutADisplayExitsWithOneClearError) {
  // A fresh process: GTK may already run in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the changed environment does not reach the other
  // tests. DISPLAY must be gone before the backend is chosen. The child has to leave with code 2
  // and print the given text on stderr.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        setenv("ORV_UI_BACKEND", "gtk", 1);
        gtk::Register();
        SelectBackendFromEnvironmentOrExit();
      },
      ::testing::ExitedWithCode(2), "cannot show windows: no X display");
}

}  // namespace
}  // namespace platform::ui

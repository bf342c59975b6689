// The GTK forms of menus, boxes and file dialogs under Xvfb with openbox:
// what they show and what the user's real clicks and keys answer, while the
// UI thread keeps serving.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gtk/gtk_clipboard.h"
#include "platform/ui/gtk/gtk_dialogs.h"
#include "platform/ui/gtk/gtk_services.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/attention.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/drop_target.h"
#include "platform/ui/hotkey.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/platform/ui/gtk_peer_process.h"

// Last: Xlib's macros must not meet our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform::ui {
namespace {

using testing::GtkFixture;
using testing::ScaledMs;
using testing::PeerProcess;
using testing::TestView;

Point Centre(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

struct GtkServicesTest : GtkFixture {
  void SetUp() override {
    GtkFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    // Focus and placement of dialogs are a window manager's.
    ASSERT_TRUE(display->StartWindowManager(&error)) << error;
    WriteLayout("Btn.xml",
                "<VerticalLayout bkcolor=\"#FFE0E0E0\"><Button name=\"btn\" text=\"Go\" float=\"true\" "
                "pos=\"20,40,180,90\" bkcolor=\"#FF3070C0\"/></VerticalLayout>",
                "300,200");
  }
  void TearDown() override {
    while (CurrentPopupMenu()) FinishPopupMenu(-1);
    GtkFixture::TearDown();
  }
  // Runs `steps` once from a GLib timeout: inside the loop of a box or
  // dialog that the test opens next. A failed step answers the open dialog
  // (cancel), so the test never hangs on it.
  void Inside(std::function<void()> steps) {
    auto* f = new std::function<void()>([this, steps = std::move(steps)] {
      steps();
      if (::testing::Test::HasFatalFailure() && gtk::OpenDialog())
        gtk_dialog_response(GTK_DIALOG(gtk::OpenDialog()), GTK_RESPONSE_CANCEL);
    });
    g_timeout_add_full(G_PRIORITY_DEFAULT, 10, [](gpointer p) -> gboolean {
      (*static_cast<std::function<void()>*>(p))();
      return G_SOURCE_REMOVE;
    }, f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  // Waits until a box or dialog is shown with the keyboard focus.
  bool WaitDialog() {
    return WaitFor([] { return gtk::DialogXWindow() != 0 && gtk::DialogHasFocus(); }, 30000);
  }
  void ClickButton(const std::string& label) {
    Rect r;
    ASSERT_TRUE(WaitFor([&] { return gtk::DialogButtonRect(label, &r); })) << label;
    const Point p = Centre(r);
    input->Click(p.x, p.y);
  }
  // The screen point of a control's centre.
  Point ControlCentre(TestView& v, const char* name) {
    Control* c = v.GetPaintManager().FindControl(name);
    EXPECT_NE(c, nullptr);
    const Rect w = XRect(v);
    const Rect r = c ? c->GetPos() : Rect{};
    return Point{w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2};
  }
  // Waits, serving this thread, for a peer's reply.
  std::function<bool(const std::function<bool()>&)> Serving() {
    return [this](const std::function<bool()>& cond) { return WaitFor(cond, 30000); };
  }
  static void CountClicks(TestView& v, int* clicks) {
    v.on_notify = [clicks](Notify& n) {
      if (n.type == "click") ++*clicks;
    };
  }
};

TEST(GtkMnemonicLabel, MarksBecomeGtkMnemonics) {
  struct Row {
    const wchar_t* text;
    const char* label;
  } rows[] = {
      {L"撤销(&R)", "撤销(_R)"}, {L"A&&B", "A&B"},   {L"snake_case", "snake__case"},
      {L"&a&b", "_ab"},         {L"trail&", "trail"}, {L"&_x", "__x"},
  };
  for (const auto& r : rows) EXPECT_EQ(gtk::MnemonicLabel(r.text), r.label);
}

// A box opened from a posted message, from a timer tick and directly, while
// a worker hands work over: the work runs with the box open, and Enter
// gives OK (the default button).
TEST_F(GtkServicesTest, BoxesServeTheThreadAndEnterGivesOk) {
  auto v = Open("Btn.xml");
  const WindowHandle h = v->GetHWND();
  constexpr uint32_t kStart = WM_USER + 1, kHandOver = WM_USER + 2, kTimerId = 9;
  enum Origin { kFromPost, kFromTimer, kDirect };
  for (Origin origin : {kFromPost, kFromTimer, kDirect}) {
    SCOPED_TRACE(origin);
    std::atomic<int64_t> handed{-1};
    bool served = false, answered = false;
    BoxAnswer answer = BoxAnswer::kCancel;
    std::thread worker;
    auto box = [&] {
      answer = MessageBox(h, L"保存更改?", L"Orvane", BoxIcon::kQuestion, BoxButtons::kOkCancel);
      answered = true;
    };
    v->on_custom = [&](uint32_t code, uint64_t w, int64_t, int64_t* r) {
      if (code == kHandOver) {
        served = true;
        *r = 7;
        return true;
      }
      if (code == kStart || (code == WM_TIMER && w == kTimerId)) {
        v->KillTimer(kTimerId);
        box();
        return true;
      }
      return false;
    };
    Inside([&] {
      ASSERT_TRUE(WaitDialog());
      worker = std::thread([&] { handed = platform::SendWindowMessage(h, kHandOver, 0, 0); });
      ASSERT_TRUE(WaitFor([&] { return served; }));
      EXPECT_FALSE(answered);
      input->Key("Return");
    });
    if (origin == kFromPost) v->PostMessage(kStart);
    if (origin == kFromTimer) v->SetTimer(kTimerId, 10);
    if (origin == kDirect) box();
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    if (worker.joinable()) worker.join();
    EXPECT_EQ(handed, 7);
    EXPECT_EQ(answer, BoxAnswer::kOk);
    EXPECT_EQ(gtk::DialogXWindow(), 0u);
  }
}

TEST_F(GtkServicesTest, YesNoCancelBoxAnswersTheClickedButton) {
  auto v = Open("Btn.xml");
  Inside([&] {
    ASSERT_TRUE(WaitDialog());
    for (const char* label : {"是", "否", "取消"}) {
      Rect r;
      EXPECT_TRUE(gtk::DialogButtonRect(label, &r)) << label;
    }
    ClickButton("否");
  });
  EXPECT_EQ(MessageBox(v->GetHWND(), L"是否退出?", L"Orvane", BoxIcon::kQuestion, BoxButtons::kYesNoCancel),
            BoxAnswer::kNo);
}

// The box disables only its owner: another window takes clicks meanwhile.
TEST_F(GtkServicesTest, BoxDisablesOnlyItsOwner) {
  // A is large and its button lies at its bottom right, away from the box
  // wherever it is placed over A (here near A's top left): a click meant for
  // A lands on A, never on the box or on the frame the window manager keeps
  // a moment after the box went.
  WriteLayout("Big.xml",
              "<VerticalLayout bkcolor=\"#FFE0E0E0\"><Button name=\"btn\" text=\"Go\" float=\"true\" "
              "pos=\"600,500,760,550\" bkcolor=\"#FF3070C0\"/></VerticalLayout>",
              "800,600");
  auto a = Open("Big.xml", 50, 50);
  auto b = Open("Btn.xml", 1200, 100);
  int a_clicks = 0, b_clicks = 0;
  CountClicks(*a, &a_clicks);
  CountClicks(*b, &b_clicks);
  const Point pa = ControlCentre(*a, "btn"), pb = ControlCentre(*b, "btn");
  unsigned long box = 0;
  Inside([&] {
    ASSERT_TRUE(WaitDialog());
    box = gtk::DialogXWindow();
    input->Click(pb.x, pb.y);
    ASSERT_TRUE(WaitFor([&] { return b_clicks == 1; }));
    // Each click lies apart from the one before, so none makes a double click.
    input->Click(pa.x, pa.y);
    input->Click(pb.x + 30, pb.y);
    ASSERT_TRUE(WaitFor([&] { return b_clicks == 2; }));
    EXPECT_EQ(a_clicks, 0);
    ClickButton("确定");
  });
  EXPECT_EQ(MessageBox(a->GetHWND(), L"A 的提示", L"Orvane", BoxIcon::kInformation, BoxButtons::kOk), BoxAnswer::kOk);
  ASSERT_TRUE(WaitFor([&] { return !input->IsMapped(box); }));
  input->Click(pa.x - 30, pa.y);
  EXPECT_TRUE(WaitFor([&] { return a_clicks == 1; }));
}

// An answer queued by the automation answers a box that GTK shows, as headless.
TEST_F(GtkServicesTest, QueuedAnswerAnswersTheShownBox) {
  auto v = Open("Btn.xml");
  Inside([&] {
    ASSERT_TRUE(WaitFor([] { return gtk::DialogXWindow() != 0; }, 30000));
    QueueBoxAnswer(BoxAnswer::kYes, L"继续?");
  });
  EXPECT_EQ(MessageBox(v->GetHWND(), L"继续?", L"Orvane", BoxIcon::kQuestion, BoxButtons::kYesNoCancel),
            BoxAnswer::kYes);
  EXPECT_EQ(gtk::DialogXWindow(), 0u);
}

std::vector<MenuItem> EditMenu() {
  MenuItem undo{L"撤销(&R)"}, copy{L"复制(&C)"}, paste{L"粘贴(&P)"}, sel{L"全选(&A)"};
  copy.checked = true;
  paste.disabled = true;
  return {undo, copy, MenuItem::Separator(), paste, sel};
}

TEST_F(GtkServicesTest, PopupShowsItsItemsAndAnswersClicks) {
  auto v = Open("Btn.xml", 100, 100);
  std::vector<int> done;
  ShowPopupMenu(v->GetHWND(), Point{300, 300}, EditMenu(), [&](int i) { done.push_back(i); });
  ASSERT_TRUE(WaitFor([] { return gtk::PopupMenuXWindow() != 0; }, 30000));
  const auto shown = gtk::ShownPopupMenu();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].text, "撤销(R)");
  EXPECT_EQ(shown[0].mnemonic, static_cast<unsigned>('r'));
  EXPECT_TRUE(shown[1].checked);
  EXPECT_FALSE(shown[0].checked);
  EXPECT_FALSE(shown[3].sensitive);
  EXPECT_EQ(shown[2].text, "");
  Rect first;
  ASSERT_TRUE(gtk::PopupMenuItemRect(0, &first));
  EXPECT_GE(first.left, 300);
  EXPECT_GE(first.top, 300);
  EXPECT_LT(first.top, 330);

  Rect second;
  ASSERT_TRUE(gtk::PopupMenuItemRect(1, &second));
  // The menu takes the release of a press it has seen: move there, then click.
  input->MoveTo(Centre(second).x, Centre(second).y);
  input->Click(Centre(second).x, Centre(second).y);
  ASSERT_TRUE(WaitFor([&] { return done.size() == 1; }));
  EXPECT_EQ(done[0], 1);
  EXPECT_EQ(CurrentPopupMenu(), nullptr);

  ShowPopupMenu(v->GetHWND(), Point{300, 300}, EditMenu(), [&](int i) { done.push_back(i); });
  ASSERT_TRUE(WaitFor([] { return gtk::PopupMenuXWindow() != 0; }, 30000));
  Rect disabled;
  ASSERT_TRUE(gtk::PopupMenuItemRect(3, &disabled));
  input->Click(Centre(disabled).x, Centre(disabled).y);  // an insensitive item chooses nothing
  input->Click(1500, 900);                               // outside: dismissed
  ASSERT_TRUE(WaitFor([&] { return done.size() == 2; }));
  EXPECT_EQ(done[1], -1);
  EXPECT_TRUE(WaitFor([] { return gtk::PopupMenuXWindow() == 0; }));
}

TEST_F(GtkServicesTest, AltAndTheMnemonicChooseTheItem) {
  auto v = Open("Btn.xml", 100, 100);
  std::vector<int> done;
  ShowPopupMenu(v->GetHWND(), Point{300, 300}, EditMenu(), [&](int i) { done.push_back(i); });
  ASSERT_TRUE(WaitFor([] { return gtk::PopupMenuXWindow() != 0; }, 30000));
  input->Chord({"Alt_L", "p"});  // the disabled item's mnemonic: nothing
  input->Chord({"Alt_L", "a"});
  ASSERT_TRUE(WaitFor([&] { return !done.empty(); }));
  EXPECT_EQ(done, std::vector<int>{4});

  ShowPopupMenu(v->GetHWND(), Point{300, 300}, EditMenu(), [&](int i) { done.push_back(i); });
  ASSERT_TRUE(WaitFor([] { return gtk::PopupMenuXWindow() != 0; }, 30000));
  input->Chord({"Alt_L", "r"});
  ASSERT_TRUE(WaitFor([&] { return done.size() == 2; }));
  EXPECT_EQ(done[1], 0);
}

// A new popup, or the owner's end, takes the open one away with done(-1).
TEST_F(GtkServicesTest, OwnerDestroyedTakesThePopupAway) {
  auto v = Open("Btn.xml", 100, 100);
  std::vector<int> done;
  ShowPopupMenu(v->GetHWND(), Point{300, 300}, EditMenu(), [&](int i) { done.push_back(i); });
  ASSERT_TRUE(WaitFor([] { return gtk::PopupMenuXWindow() != 0; }, 30000));
  v->DestroyWindow();
  ASSERT_TRUE(WaitFor([&] { return done.size() == 1; }));
  EXPECT_EQ(done[0], -1);
  EXPECT_TRUE(WaitFor([] { return gtk::PopupMenuXWindow() == 0; }));
}

TEST_F(GtkServicesTest, FileDialogTakesATypedPathAndFiltersInAnyCase) {
  auto v = Open("Btn.xml");
  const std::filesystem::path dir = std::filesystem::path(display->folder()) / "files";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Photo.PNG") << "x";
  EXPECT_EQ(gtk::AnyCasePattern("*.png"), "*.[pP][nN][gG]");
  FileDialogRequest r;
  r.owner = v->GetHWND();
  r.filter_name = L"图像文件(*.png)";
  r.patterns = {L"*.png"};
  r.start_folder = platform::Utf8ToWide(dir.string());
  r.must_exist = true;

  Inside([&] {
    ASSERT_TRUE(WaitDialog());
    input->Type((dir / "Photo.PNG").string());
    input->Key("Return");
  });
  const std::optional<std::wstring> chosen = ShowFileDialog(r);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(platform::WideToUtf8(*chosen), (dir / "Photo.PNG").string());

  Inside([&] {
    ASSERT_TRUE(WaitDialog());
    input->Key("Escape");
  });
  EXPECT_FALSE(ShowFileDialog(r).has_value());
}

// The grab holds whatever the lock keys' state: Ctrl+Alt+W with Num Lock on
// gives WM_HOTKEY once.
TEST_F(GtkServicesTest, HotKeyWithNumLockOnGivesOneHotKeyMessage) {
  auto v = Open("Btn.xml");
  std::vector<std::pair<uint64_t, int64_t>> got;
  v->on_custom = [&](uint32_t code, uint64_t w, int64_t l, int64_t*) {
    if (code == WM_HOTKEY) got.emplace_back(w, l);
    return false;
  };
  ASSERT_TRUE(RegisterHotKey(v->GetHWND(), 3, MOD_CONTROL | MOD_ALT, 'W'));
  input->Key("Num_Lock");
  input->Chord({"Control_L", "Alt_L", "w"});
  ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
  input->Key("Num_Lock");
  EXPECT_FALSE(WaitFor([&] { return got.size() > 1; }, 500));  // a bounded look for a second one
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 3u);
  EXPECT_EQ(got[0].second, MakeLParam(MOD_CONTROL | MOD_ALT, 'W'));
  // Released: the press reaches the focused window, no hot key.
  ASSERT_TRUE(UnregisterHotKey(v->GetHWND(), 3));
  input->Chord({"Control_L", "Alt_L", "w"});
  EXPECT_FALSE(WaitFor([&] { return got.size() > 1; }, 500));
}

TEST_F(GtkServicesTest, RaisesAnotherProcesssWindowByItsTitle) {
  auto v = Open("Btn.xml");
  PeerProcess peer;
  ASSERT_GT(peer.pid(), 0);
  ASSERT_EQ(peer.Ask("window B", Serving()), "ok");
  ASSERT_EQ(peer.Ask("window A 公司", Serving()), "ok");
  // The peer answers once its window is mapped; the window manager lists it
  // (which the lookup reads) in its own time.
  ASSERT_TRUE(WaitFor([&] { return HasProcessWindow(peer.pid(), L"公司"); }, 20000));
  v->Activate();
  BringToFront(v->GetHWND());
  EXPECT_TRUE(RaiseProcessWindow(peer.pid(), L"公司"));
  // The window manager makes it the active window.
  Display* x = XOpenDisplay(display->display().c_str());
  ASSERT_NE(x, nullptr);
  auto active_title = [&] {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success && data && n == 1) {
      const ::Window w = *reinterpret_cast<unsigned long*>(data);
      unsigned char* name = nullptr;
      if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_NAME", False), 0, 256, False,
                             XInternAtom(x, "UTF8_STRING", False), &type, &format, &n, &after, &name) == Success &&
          name) {
        title.assign(reinterpret_cast<char*>(name), n);
        XFree(name);
      }
    }
    if (data) XFree(data);
    return title;
  };
  EXPECT_TRUE(WaitFor([&] { return active_title() == "A 公司"; }, 20000)) << active_title();
  XCloseDisplay(x);
  EXPECT_FALSE(RaiseProcessWindow(peer.pid() + 100000, L"公司"));
  EXPECT_FALSE(RaiseProcessWindow(peer.pid(), L"没有"));
}

TEST_F(GtkServicesTest, FlashingIsTheUrgencyHintUntilActivated) {
  auto v = Open("Btn.xml");
  auto other = Open("Btn.xml", 900, 100);
  other->Activate();
  // The window manager's focus settles on the other window first.
  ASSERT_TRUE(WaitFor([&] { return Settle(100) && Window::GetActiveWindow() == other->GetHWND(); }));
  Display* x = XOpenDisplay(display->display().c_str());
  ASSERT_NE(x, nullptr);
  auto urgent = [&] {
    XWMHints* h = XGetWMHints(x, gtk::NativeXWindow(v->GetHWND()));
    const bool on = h && (h->flags & XUrgencyHint);
    if (h) XFree(h);
    return on;
  };
  ASSERT_TRUE(FlashWindow(v->GetHWND()));
  EXPECT_TRUE(WaitFor(urgent));
  v->Activate();
  EXPECT_TRUE(WaitFor([&] { return !urgent(); }));
  EXPECT_FALSE(IsFlashing(v->GetHWND()));
  XCloseDisplay(x);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& reply) {
  if (reply.rfind("data ", 0) != 0) return "<" + reply + ">";
  std::string out;
  for (size_t i = 5; i + 1 < reply.size(); i += 2) out += static_cast<char>(std::stoi(reply.substr(i, 2), nullptr, 16));
  return out;
}

TEST(GtkClipboardText, HtmlFormatHeadersAndUriLists) {
  // Another program's document wrapped with offsets that name it exactly.
  const std::string wrapped = gtk::WrapHtmlFormat("<b>粗</b>");
  auto number = [&](const char* key) {
    const size_t at = wrapped.find(key);
    return at == std::string::npos ? -1L : std::stol(wrapped.substr(at + std::strlen(key), 10));
  };
  const long start = number("StartHTML:"), end = number("EndHTML:"), fs = number("StartFragment:"),
             fe = number("EndFragment:");
  ASSERT_GT(start, 0);
  EXPECT_EQ(end, static_cast<long>(wrapped.size()));
  EXPECT_EQ(wrapped.substr(static_cast<size_t>(fs), static_cast<size_t>(fe - fs)), "<b>粗</b>");
  EXPECT_EQ(gtk::HtmlDocumentPart(wrapped), wrapped.substr(static_cast<size_t>(start)));
  // A document keeps its own markup; the header's numbers still hold.
  const std::string doc = "<html><body>x</body></html>";
  EXPECT_EQ(gtk::HtmlDocumentPart(gtk::WrapHtmlFormat(doc)), doc);
  // Offsets beyond the text: the whole text.
  EXPECT_EQ(gtk::HtmlDocumentPart("Version:0.9\r\nStartHTML:0000000040\r\nEndHTML:0000099999\r\n<p>"),
            "Version:0.9\r\nStartHTML:0000000040\r\nEndHTML:0000099999\r\n<p>");

  EXPECT_EQ(gtk::PathsOfUriList("# a comment\r\nfile:///x/a%20b.png\r\nhttp://h/y.png\r\nfile:///%E5%85%AC.txt\n"),
            (std::vector<std::string>{"/x/a b.png", "/公.txt"}));
}

struct GtkClipboardTest : GtkServicesTest {
  ClipboardFormat html = RegisterFormat("HTML Format");
};

// Ours read by another program: the private target byte-exact, text/html the
// document part, and text; another program's text/html read back as "HTML Format".
TEST_F(GtkClipboardTest, HtmlFormatTravelsBothWays) {
  auto v = Open("Btn.xml");
  PeerProcess peer;
  const std::string ours = gtk::WrapHtmlFormat("<i>斜体</i>");
  {
    auto t = OpenClipboard();
    ASSERT_NE(t, nullptr);
    t->Empty();
    t->SetText(L"斜体");
    ASSERT_TRUE(t->SetBytes(html, ours));
  }
  EXPECT_EQ(Unhex(peer.Ask("read application/x-orv-html-format", Serving())), ours);
  EXPECT_EQ(Unhex(peer.Ask("read text/html", Serving())), gtk::HtmlDocumentPart(ours));
  EXPECT_EQ(Unhex(peer.Ask("read UTF8_STRING", Serving())), "斜体");
  EXPECT_EQ(Unhex(peer.Ask("read text/plain;charset=utf-8", Serving())), "斜体");

  ASSERT_EQ(peer.Ask("own text/html <p>他们的</p>", Serving()), "ok");
  auto t = OpenClipboard();
  ASSERT_NE(t, nullptr);
  const auto back = t->GetBytes(html);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, gtk::WrapHtmlFormat("<p>他们的</p>"));
  EXPECT_FALSE(t->GetText().has_value());
}

// Setting one format without emptying keeps what another program offered,
// including targets we have no format for.
TEST_F(GtkClipboardTest, SettingWithoutEmptyingKeepsTheOtherProgramsOffer) {
  auto v = Open("Btn.xml");
  PeerProcess peer;
  ASSERT_EQ(peer.Ask("own text/plain 原来的", Serving()), "ok");
  {
    auto t = OpenClipboard();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetText(), std::optional<std::wstring>(L"原来的"));
    ASSERT_TRUE(t->SetBytes(html, gtk::WrapHtmlFormat("<b>新</b>")));
  }
  EXPECT_EQ(Unhex(peer.Ask("read text/plain", Serving())), "原来的");
  EXPECT_EQ(Unhex(peer.Ask("read text/html", Serving())), gtk::HtmlDocumentPart(gtk::WrapHtmlFormat("<b>新</b>")));
  // With our own offer the next format is only added.
  ASSERT_EQ(peer.Ask("own application/x-unknown abc", Serving()), "ok");
  {
    auto t = OpenClipboard();
    t->SetFileList({"/tmp/a b.txt"});
  }
  {
    auto t = OpenClipboard();
    t->SetText(L"再加");
  }
  EXPECT_EQ(Unhex(peer.Ask("read application/x-unknown", Serving())), "abc");
  EXPECT_EQ(Unhex(peer.Ask("read text/uri-list", Serving())), "file:///tmp/a%20b.txt\r\n");
  EXPECT_EQ(Unhex(peer.Ask("read UTF8_STRING", Serving())), "再加");
  // Emptying drops them all.
  {
    auto t = OpenClipboard();
    t->Empty();
    t->SetText(L"只有我");
  }
  EXPECT_EQ(peer.Ask("read application/x-unknown", Serving()), "none");
  EXPECT_EQ(peer.Ask("read text/uri-list", Serving()), "none");
}

TEST_F(GtkClipboardTest, PicturesAndFileListsFromAnotherProgram) {
  auto v = Open("Btn.xml");
  PeerProcess peer;
  // A 2x1 picture of ours read back by the peer as PNG, then offered by it.
  ClipboardImage image;
  image.width = 2;
  image.height = 1;
  image.rgba = {255, 0, 0, 255, 0, 0, 255, 128};
  {
    auto t = OpenClipboard();
    t->Empty();
    ASSERT_TRUE(t->SetImage(image));
  }
  const std::string png = Unhex(peer.Ask("read image/png", Serving()));
  ASSERT_EQ(png.substr(0, 4), "\x89PNG");
  ASSERT_EQ(peer.Ask("ownhex image/png " + Hex(png), Serving()), "ok");
  {
    auto t = OpenClipboard();
    const auto back = t->GetImage();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 2u);
    EXPECT_EQ(back->rgba, image.rgba);
  }
  ASSERT_EQ(peer.Ask("ownhex text/uri-list " + Hex("file:///x/a%20b.png\r\nhttps://h/p.png\r\n"), Serving()), "ok");
  auto t = OpenClipboard();
  EXPECT_EQ(t->GetFileList(), std::optional<std::vector<std::string>>({"/x/a b.png"}));
}

struct Catcher : DropTarget {
  std::vector<std::string> phases;
  std::vector<std::string> dropped;
  uint32_t DragEnter(const DragData&) override {
    phases.push_back("enter");
    return DropEffect::kCopy;
  }
  uint32_t DragOver(const DragData&) override {
    if (phases.empty() || phases.back() != "over") phases.push_back("over");
    return DropEffect::kCopy;
  }
  void DragLeave() override { phases.push_back("leave"); }
  uint32_t Drop(const DragData& d) override {
    phases.push_back("drop");
    dropped = d.files;
    return DropEffect::kCopy;
  }
};

// Another program drags "<tmp>/a b.txt" over the window and drops it.
TEST_F(GtkServicesTest, FilesDroppedByAnotherProgramArriveDecoded) {
  auto v = Open("Btn.xml", 400, 300);
  Catcher target;
  ASSERT_TRUE(RegisterDropTarget(v->GetHWND(), &target));
  const std::string file = display->folder() + "/a b.txt";
  std::ofstream(file) << "x";
  PeerProcess peer;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  const std::string reply = peer.Ask(std::string("dragsource ") + uri, Serving());
  g_free(uri);
  ASSERT_EQ(reply, "ok 50 50");
  const Rect w = XRect(*v);
  input->MoveTo(50, 50);
  input->Button(1, true);
  // A drag starts after a few steps beyond GTK's threshold; each step gets its turn.
  for (int i = 1; i <= 20; ++i) {
    input->MoveTo(50 + (w.left + 100 - 50) * i / 20, 50 + (w.top + 100 - 50) * i / 20);
    WaitFor([] { return false; }, 30);
  }
  ASSERT_TRUE(WaitFor([&] { return !target.phases.empty(); }, 20000));
  input->MoveTo(w.left + 110, w.top + 110);
  WaitFor([] { return false; }, 100);
  input->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return !target.dropped.empty(); }, 20000));
  EXPECT_EQ(target.dropped, std::vector<std::string>{file});
  EXPECT_EQ(target.phases.front(), "enter");
  EXPECT_EQ(target.phases.back(), "drop");
  EXPECT_EQ(std::count(target.phases.begin(), target.phases.end(), "leave"), 0);
  RevokeDropTarget(v->GetHWND());
}

}  // namespace
}  // namespace platform::ui

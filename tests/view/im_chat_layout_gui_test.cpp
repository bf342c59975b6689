// The chat pane as a real window under Xvfb. The emotion picker: opened at the bottom-right
// corner of the work area it lies inside it on the X server, a real click on
// an emotion inserts its picture into the chat pane's input box, and a real
// press outside the open picker (which never takes the focus) or Escape
// closes it. Pasted and typed text sent by Enter; a copy read by another
// X client.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "platform/codepage/utf8.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/view/chat_pane_window.h"
#include "tests/platform/ui/gtk_peer_process.h"
#include "view/emotion_wnd.h"
#include "view/im_chat_layout_ui.h"
#include "view/im_rich_edit.h"
#include "view/skin_resource.h"
#include "view/xml_wnd.h"

// Last: its macros would clash with the names above.
#include <X11/Xlib.h>
#undef None
#undef Bool

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using namespace orv::winclient::ui::view;
using orv::testing::PaneWindow;
using pui::testing::GtkFixture;

struct ChatPaneGui : GtkFixture {
  void SetUp() override {
    GtkFixture::SetUp();
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    InitSkinResourceAt(skin.string());
    Write("Pane.xml", PaneWindow::Layout("500,400"));
  }
  // A pane window shown at (x, y), once the server maps it.
  PaneWindow* OpenPane(int x, int y) {
    auto* view = new PaneWindow;
    EXPECT_NE(view->Create(0, kViewWindowName, pui::WindowStyle::kPopup, pui::Rect{x, y, x, y}), 0u);
    view->ShowWindow(pui::ShowCommand::kShow);
    EXPECT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(view->GetHWND())); }, 30000));
    EXPECT_NE(view->Pane(), nullptr);
    return view;
  }
  // Whether some client holds the pointer, as the X server tells another one.
  bool PointerGrabbed() {
    Display* d = XOpenDisplay(display->display().c_str());
    if (!d) return false;
    const int r = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0L, 0L,
                               CurrentTime);
    if (r == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XCloseDisplay(d);
    return r == AlreadyGrabbed;
  }
  static pui::Window* Picker() {
    for (pui::Window* w : pui::Window::AllWindows())
      if (w->GetWindowClassName() == "CEmotionWnd") return w;
    return nullptr;
  }
};

TEST_F(ChatPaneGui, OpensInsideTheWorkAreaInsertsOnAClickAndClosesOnAPressOutside) {
  PaneWindow* view = OpenPane(60, 60);
  ASSERT_NE(view->Pane(), nullptr);
  CIMRichEditUI* box = view->Pane()->GetInput();
  ASSERT_NE(box, nullptr);

  const pui::Rect work = pui::GetWorkArea();
  ASSERT_NE(CEmotionWnd::ShowAt(box, work.right - 2, work.bottom - 1), nullptr);
  pui::Window* picker = Picker();
  ASSERT_NE(picker, nullptr);
  const unsigned long xid = pui::gtk::NativeXWindow(picker->GetHWND());
  ASSERT_TRUE(WaitFor([&] { return input->IsMapped(xid); }, 30000));
  pui::Rect at;
  ASSERT_TRUE(WaitFor([&] { return input->Geometry(xid, &at) && at.Width() > 1; }));
  EXPECT_GE(at.left, work.left);
  EXPECT_GE(at.top, work.top);
  EXPECT_LE(at.right, work.right);
  EXPECT_LE(at.bottom, work.bottom);
  EXPECT_NE(pui::Window::GetActiveWindow(), picker->GetHWND());  // shown without activation
  ASSERT_TRUE(WaitFor([&] { return PointerGrabbed(); }));

  // A real click on the first emotion.
  auto* skin_picker = static_cast<pui::SkinWindow*>(picker);
  skin_picker->GetPaintManager().UpdateLayoutIfNeeded();
  const pui::Rect first = skin_picker->GetPaintManager().FindControl("emotion_01")->GetPos();
  input->Click(at.left + (first.left + first.right) / 2, at.top + (first.top + first.bottom) / 2);
  ASSERT_TRUE(WaitFor([&] { return box->ObjectCount() == 1; })) << box->ObjectCount();
  RichEditContent content;
  ASSERT_TRUE(box->GetContent(content, false));
  ASSERT_EQ(content.objects.size(), 1u);
  EXPECT_EQ(platform::WideToUtf8(content.objects[0].path), SkinPath("emotion/01.png"));

  // A press on the chat window, outside the picker, closes it.
  const pui::Rect pane_at = XRect(*view);
  input->Click(pane_at.left + 40, pane_at.top + 40);
  EXPECT_TRUE(WaitFor([] { return Picker() == nullptr; }));
  EXPECT_EQ(view->GetPaintManager().GetFocus(), box);
  EXPECT_TRUE(WaitFor([&] { return !PointerGrabbed(); }));  // let go

  // Escape reaches the open picker although it has no focus.
  ASSERT_NE(CEmotionWnd::ShowAt(box, work.left + 100, work.top + 300), nullptr);
  ASSERT_NE(Picker(), nullptr);
  const unsigned long again = pui::gtk::NativeXWindow(Picker()->GetHWND());
  ASSERT_TRUE(WaitFor([&] { return input->IsMapped(again); }, 30000));
  ASSERT_TRUE(WaitFor([&] { return PointerGrabbed(); }));  // the grab follows the mapping
  input->Key("Escape");
  EXPECT_TRUE(WaitFor([] { return Picker() == nullptr; }));

  view->DestroyWindow();  // the view deletes itself
}

// Real typing into the native text view after a paste, and Enter in send
// mode 1: the controller gets the message with the pasted and typed text.
TEST_F(ChatPaneGui, PastedAndTypedTextIsSentByEnter) {
  PaneWindow* view = OpenPane(80, 80);
  ASSERT_NE(view->Pane(), nullptr);
  std::vector<CSessionMessage> sent;
  view->SetEventCallback([&sent](COvUIEvent& e) {
    if (e.name == L"btn_sendmsg") {
      std::unique_ptr<CSessionMessage> m(static_cast<CSessionMessage*>(e.data));
      sent.push_back(*m);
    }
    return 0;
  });
  const unsigned long xid = pui::gtk::NativeXWindow(view->GetHWND());
  CIMChatLayoutUI* pane = view->Pane();
  pane->SetSendMode(1);
  CIMRichEditUI* box = pane->GetInput();
  {
    auto clip = pui::OpenClipboard();
    ASSERT_NE(clip, nullptr);
    clip->Empty();
    clip->SetText(L"你好");
  }
  view->GetPaintManager().UpdateLayoutIfNeeded();
  const pui::Rect r = box->GetPos(), w = XRect(*view);
  input->Focus(xid);
  input->Click(w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2);
  ASSERT_TRUE(WaitFor([&] { return view->GetPaintManager().GetFocus() == box; }));
  input->Chord({"Control_L", "v"});
  ASSERT_TRUE(WaitFor([&] { return box->GetWText() == L"你好"; })) << platform::WideToUtf8(box->GetWText());
  input->Type("hi");
  ASSERT_TRUE(WaitFor([&] { return box->GetWText() == L"你好hi"; })) << platform::WideToUtf8(box->GetWText());
  input->Key("Return");
  ASSERT_TRUE(WaitFor([&] { return sent.size() == 1; }));
  ASSERT_EQ(sent[0].parts.size(), 1u);
  EXPECT_EQ(sent[0].parts[0].kind, 1);
  EXPECT_EQ(sent[0].parts[0].text, L"你好hi");
  view->SetEventCallback(nullptr);
  view->DestroyWindow();
}

// A copy of text and a picture from the input box, read by another X client:
// "text/html" names the picture, UTF8_STRING holds the text.
TEST_F(ChatPaneGui, ACopyFromTheInputBoxIsReadByAnotherClient) {
  PaneWindow* view = OpenPane(80, 80);
  ASSERT_NE(view->Pane(), nullptr);
  CIMRichEditUI* box = view->Pane()->GetInput();
  box->InsertText(L"x");
  ASSERT_TRUE(box->InsertImage(platform::Utf8ToWide(SkinPath("emotion/02.png"))));
  box->SelectAll();
  ASSERT_TRUE(box->Copy());

  pui::testing::PeerProcess peer;
  auto serving = [this](const std::function<bool()>& cond) { return WaitFor(cond, 30000); };
  auto unhex = [](const std::string& reply) {
    if (reply.rfind("data ", 0) != 0) return "<" + reply + ">";
    std::string out;
    for (size_t i = 5; i + 1 < reply.size(); i += 2)
      out += static_cast<char>(std::stoi(reply.substr(i, 2), nullptr, 16));
    return out;
  };
  const std::string html = unhex(peer.Ask("read text/html", serving));
  EXPECT_NE(html.find("emotion/02.png"), std::string::npos) << html;
  EXPECT_EQ(unhex(peer.Ask("read UTF8_STRING", serving)), "x");
  view->DestroyWindow();
}

}  // namespace

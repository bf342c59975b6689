// A one-to-one chat window under Xvfb with the skin from the build tree and
// a real WebKit page: the page shows inside the display's rectangle, the
// screenshot keeps the window's structure, and a file dragged from another
// X client onto the window reaches the controller as "files_drag_drop".
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/webview/webkit_page_host.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/platform/ui/gtk_peer_process.h"
#include "tests/support/screenshot_check.h"
#include "view/cef_browser_ui.h"
#include "view/chat_wnd.h"
#include "view/im_chat_layout_ui.h"
#include "view/im_display_ui.h"

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace webview = platform::ui::webview;
namespace fs = std::filesystem;
using pui::testing::PeerProcess;
using pui::testing::ScaledMs;

struct SessionWndGuiTest : pui::testing::GtkFixture {
  CChatWnd* view = nullptr;
  std::vector<std::wstring> events;
  std::vector<std::wstring> dropped;

  void SetUp() override {
    GtkFixture::SetUp();
    webview::webkit::Register();
    ASSERT_TRUE(CefBrowserUI::Initialize());
    pui::SetResourcePath(std::string(ORV_BINARY_DIR) + "/skin");
  }
  void TearDown() override {
    if (view && view->GetHWND()) {
      view->SetEventCallback(nullptr);
      view->DestroyWindow();
    }
    EXPECT_TRUE(WaitFor([] { return webview::CurrentPageHost()->LiveViews() == 0; }, 10000));
    EXPECT_TRUE(WaitFor([] { return webview::webkit::HelperProcessCount() == 0; }, 30000));
    GtkFixture::TearDown();
  }
  size_t Count(const std::wstring& name) const {
    size_t n = 0;
    for (const auto& e : events) n += e == name;
    return n;
  }
  // Serves the UI thread for a moment (steps of a drag need their turn).
  void Pause(int ms) {
    WaitFor([] { return false; }, ms);
  }
};

TEST_F(SessionWndGuiTest, AChatWindowShowsThePageAndTakesFilesDroppedFromAnotherProgram) {
  view = new CChatWnd;
  ASSERT_NE(view->Create(0, kViewWindowName, pui::WindowStyle::kPopup, pui::Rect{60, 60, 60, 60}), 0u);
  view->SetEventCallback([this](COvUIEvent& e) {
    events.push_back(e.name);
    if (e.name == L"files_drag_drop")
      for (const DropFileEntry& f : *static_cast<DropFileList*>(e.data)) dropped.push_back(f.path);
    return 0;
  });
  view->ShowWindow(pui::ShowCommand::kShow);
  ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(view->GetHWND())); }, 30000));
  ASSERT_TRUE(WaitFor([&] { return Count(L"im_display_init") > 0; }, 60000)) << "the page never loaded";
  EXPECT_EQ(Count(L"window_init"), 1u);

  // ---- the page inside the display's rectangle, the title bar around it
  CIMDisplayUI* page = view->GetChatLayout()->GetDisplay();
  ASSERT_NE(page, nullptr);
  view->SetDescribe(L"");
  Pause(300);
  {
    const std::string shot = Shot(*view, "session_wnd_chat");
    orv::testing::ScreenshotCheck check(shot);
    ASSERT_TRUE(check.loaded());
    EXPECT_EQ(check.width(), view->GetWindowRect().Width());
    EXPECT_TRUE(check.ColorAtCentre(page->GetPos(), 0xF7F9FB, 2)) << shot;  // the page's background
    const pui::Control* describe = view->GetPaintManager().FindControl("lb_describe");
    ASSERT_NE(describe, nullptr);
    EXPECT_TRUE(check.ColorAtCentre(describe->GetPos(), 0x2D6FB7)) << shot;  // the title bar
    const pui::Control* input_box = view->GetPaintManager().FindControl("rcedt_msg_input");
    ASSERT_NE(input_box, nullptr);
    EXPECT_TRUE(check.ColorAtCentre(input_box->GetPos(), 0xFFFFFF, 2)) << shot;  // the input box, not the page
  }

  // ---- a file dragged from another X client onto the title bar
  const std::string file = display->folder() + "/拖放 a.txt";
  std::ofstream(file) << "x";
  PeerProcess peer;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  const std::string reply = peer.Ask(std::string("dragsource ") + uri, [this](const std::function<bool()>& c) {
    return WaitFor(c, 20000);
  });
  g_free(uri);
  ASSERT_EQ(reply, "ok 50 50");
  const pui::Rect w = XRect(*view);
  const int tx = w.left + 300, ty = w.top + 30;  // the title bar, away from the page
  input->MoveTo(50, 50);
  input->Button(1, true);
  for (int i = 1; i <= 20; ++i) {
    input->MoveTo(50 + (tx - 50) * i / 20, 50 + (ty - 50) * i / 20);
    Pause(30);
  }
  input->MoveTo(tx + 5, ty + 2);
  Pause(200);
  input->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return Count(L"files_drag_drop") > 0; }, 20000));
  EXPECT_EQ(dropped, std::vector<std::wstring>{platform::Utf8ToWide(file)});
}

}  // namespace

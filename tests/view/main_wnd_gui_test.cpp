// The main panel as a real window under Xvfb and openbox: its screenshot
// with three sessions and a small tree, a real drag against the left edge
// read from the X geometry, and type-to-search through the input method
// (GTK's simple context composing a dead key) and through plain keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/containers.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/support/screenshot_check.h"
#include "tests/view/main_wnd_window.h"
#include "tests/view/org_items.h"
#include "tests/view/x_dead_key.h"
#include "view/im_list_ui.h"
#include "view/im_tree_ui.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using namespace orv::winclient::ui::view;
using orv::testing::MainWndController;
using orv::testing::OrgNode;
using orv::testing::ScreenshotCheck;
using orv::testing::Session;
using pui::testing::GtkFixture;

struct MainWndWindow : GtkFixture {
  CMainWnd* wnd = nullptr;
  platform::WindowHandle handle = 0;
  MainWndController controller;

  void SetUp() override {
    // The input method every user without a system one gets: GTK's own.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    GtkFixture::SetUp();
    std::string error;
    ASSERT_TRUE(display->StartWindowManager(&error)) << error;
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    wnd = new CMainWnd;
    handle = wnd->CreateView();
    ASSERT_NE(handle, 0u);
    controller.Attach(wnd);
    wnd->MoveWindow(400, 200, 300, 600);
    wnd->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(handle)); }, 30000));
    ASSERT_TRUE(WaitXRect(*wnd, pui::Rect{400, 200, 700, 800}));
  }
  void TearDown() override {
    if (pui::Window::FromHandle(handle)) wnd->DestroyWindow();
    pui::Settle(pui::testing::ScaledMs(2000));
    GtkFixture::TearDown();
  }
  std::string SearchText() {
    std::string text;
    int a = 0, b = 0;
    auto* search = wnd->Find<pui::Edit>("edt_search");
    if (!pui::CurrentBackend().NativeEditState(handle, search->Id(), &text, &a, &b)) return "<no entry>";
    return text;
  }
  // Focus on the panel itself, no control focused.
  void FocusPanel() {
    const pui::Rect x = XRect(*wnd);
    input->Click(x.left + 150, x.top + 14);  // the title, in the caption
    ASSERT_TRUE(WaitFor([&] { return pui::Window::GetActiveWindow() == handle; }));
    wnd->GetPaintManager().SetFocus(nullptr);
    pui::Settle(pui::testing::ScaledMs(1000));
  }
};

TEST_F(MainWndWindow, ThePanelShowsItsSessionsAndTree) {
  auto* sessions = wnd->Find<CIMListUI>("imlist_session");
  sessions->UpdateItems({Session(L"1_1002", L"张三", 300, 5), Session(L"2_3001", L"项目群", 200, 120, 1),
                         Session(L"3_77", L"公告", 100)},
                        true);
  wnd->Find<CIMTreeUI>("imtree_organization")
      ->UpdateNodes({OrgNode(L"c1", ORG_NODE_COMPANY, L"公司", L"", 1), OrgNode(L"c1/p1", ORG_NODE_PERSON, L"王五", L"c1")},
                    true);
  wnd->SetSignature(L"今天也要加油");
  const std::vector<std::string> wanted = {"张三", "项目群", "公告", " 5 ", " 99+ "};
  auto has_all = [&](const std::vector<pui::gtk::FrameText>& frame) {
    for (const std::string& w : wanted) {
      bool found = false;
      for (const auto& t : frame) found = found || t.text == w;
      if (!found) return false;
    }
    return true;
  };
  std::vector<pui::gtk::FrameText> frame;
  std::string path;
  // A whole frame: a later partial one (the entries' area) holds fewer texts.
  for (int attempt = 0; attempt < 8 && !has_all(frame); ++attempt) {
    wnd->GetPaintManager().GetRoot()->NeedUpdate();
    pui::CurrentBackend().Invalidate(handle);
    path = Shot(*wnd, "main_panel");
    frame = pui::gtk::LastFrameTexts(handle);
  }
  ScreenshotCheck shot(path);
  ASSERT_TRUE(shot.loaded());
  EXPECT_EQ(shot.width(), 300);
  EXPECT_EQ(shot.height(), 600);
  for (const std::string& text : wanted) {
    bool drawn = false;
    for (const auto& t : frame)
      if (t.text == text) {
        drawn = true;
        EXPECT_EQ(t.unknown_glyphs, 0) << text;
      }
    EXPECT_TRUE(drawn) << text;
  }
  for (const wchar_t* key : {L"1_1002", L"2_3001", L"3_77"}) {
    CIMListElementUI* row = sessions->FindItem(key);
    ASSERT_NE(row, nullptr);
    EXPECT_GT(shot.InkCount(row->GetTitleLabel()->GetPos(), 0xFFFFFF), 10) << "title ink";
  }
  const pui::Rect badge = sessions->FindItem(L"2_3001")->GetUnreadLabel()->GetPos();
  ASSERT_GT(badge.Width(), 14);
  EXPECT_GT(shot.InkCount(badge, 0xFFFFFF), badge.Width() * badge.Height() / 2);  // the pill
}

TEST_F(MainWndWindow, DraggedAgainstTheLeftEdgeItDocksByTheXGeometry) {
  const pui::Rect x = XRect(*wnd);
  input->MoveTo(x.left + 150, x.top + 14);  // in the caption
  input->Button(1, true);
  for (int step : {300, 200, 100, 40, 0}) {
    input->MoveTo(step, 500);
    WaitFor([&] { return wnd->GetWindowRect().left <= step + 150; }, 3000);
  }
  input->Button(1, false);
  EXPECT_TRUE(WaitXRect(*wnd, pui::Rect{0, -1, 300, 1040})) << XRect(*wnd).left << "," << XRect(*wnd).top << " "
                                                             << XRect(*wnd).right << "," << XRect(*wnd).bottom;
  EXPECT_EQ(wnd->GetEffect().GetEdge(), CAutoHideWndEffect::kLeft);
}

TEST_F(MainWndWindow, TypingIntoThePanelLandsInTheSearchBox) {
  FocusPanel();
  input->Type("ab");
  EXPECT_TRUE(WaitFor([&] { return SearchText() == "ab"; })) << SearchText();
  ASSERT_NE(controller.Last(L"search_item"), nullptr);
  EXPECT_EQ(controller.Last(L"search_item")->text, L"ab");
  EXPECT_TRUE(wnd->IsSearchMode());
}

TEST_F(MainWndWindow, TheFirstCompositionOfTheInputMethodLandsInTheSearchBox) {
  // A dead key on a spare key code; GTK's simple input method composes it
  // with the next letter.
  orv::testing::XDeadKey dead(display->display());
  ASSERT_TRUE(dead.ok());
  WaitFor([] { return false; }, 300);  // GDK takes the new mapping

  FocusPanel();
  dead.Press();
  // The composition began over the panel; the keyboard moves to the search box.
  ASSERT_TRUE(WaitFor([&] { return wnd->GetPaintManager().GetFocus() == wnd->Find("edt_search"); }));
  input->Key("e");
  EXPECT_TRUE(WaitFor([&] { return SearchText() == "é"; })) << SearchText();
  ASSERT_NE(controller.Last(L"search_item"), nullptr);
  EXPECT_EQ(controller.Last(L"search_item")->text, L"é");
  // Typing goes on in the entry itself.
  input->Key("x");
  EXPECT_TRUE(WaitFor([&] { return SearchText() == "éx"; })) << SearchText();
}

}  // namespace

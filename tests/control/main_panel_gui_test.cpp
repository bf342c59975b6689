// The main panel's controller with a real window under Xvfb and openbox:
// after the sign-in at the chat-server fixture its load shows the recent
// sessions and the organisation (screenshot rows with ink), and letters typed
// through XTest into the panel run the local search, whose rows are shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/ov_main_wnd.h"
#include "control/ov_org_tree_manager.h"
#include "facade/recent_session_list.h"
#include "facade/ui_thread_values.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/control/main_panel_fixture.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/support/screenshot_check.h"
#include "view/im_list_ui.h"
#include "view/im_tree_ui.h"
#include "view/main_wnd.h"
#include "view/skin_resource.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using orv::testing::ScreenshotCheck;
using orv::winclient::ui::ctrl::COvMainWnd;
using orv::winclient::ui::ctrl::COvOrgTreeManager;
using orv::winclient::ui::view::CIMListElementUI;
using orv::winclient::ui::view::CIMListUI;
using orv::winclient::ui::view::CIMTreeUI;
using orv::winclient::ui::view::CMainWnd;

struct MainPanelWindow : pui::testing::GtkFixture {
  static void SetUpTestSuite() { main_panel_test::SignedInFacade::Start(); }
  static void TearDownTestSuite() { main_panel_test::SignedInFacade::Stop(); }

  COvMainWnd* panel = nullptr;

  void SetUp() override {
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    GtkFixture::SetUp();
    std::string error;
    ASSERT_TRUE(display->StartWindowManager(&error)) << error;
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    orv::winclient::ui::view::InitSkinResourceAt(skin.string());
    panel = new COvMainWnd();
    ASSERT_TRUE(panel->Create());
    ASSERT_TRUE(RecordMainWindow(panel->GetHWND()));
    CRecentSessionList::GetInstance().AddListener(panel, &COvMainWnd::OnRecentSessionsChanged);
    COvOrgTreeManager::GetInstance().AddListener(panel, &COvMainWnd::OrganizationListener);
  }
  void TearDown() override {
    CRecentSessionList::GetInstance().RemoveAllListeners();
    COvOrgTreeManager::GetInstance().RemoveAllListeners();
    delete panel;
    pui::Settle(pui::testing::ScaledMs(2000));
    GtkFixture::TearDown();
  }
  CMainWnd* View() { return dynamic_cast<CMainWnd*>(pui::Window::FromHandle(panel->GetHWND())); }
  template <class T>
  T* Find(const char* name) {
    return View() ? dynamic_cast<T*>(View()->Find(name)) : nullptr;
  }
  // A whole frame's screenshot once every wanted text is drawn.
  std::string ShotWith(const std::vector<std::string>& wanted, const std::string& name) {
    std::string path;
    for (int attempt = 0; attempt < 8; ++attempt) {
      View()->GetPaintManager().GetRoot()->NeedUpdate();
      pui::CurrentBackend().Invalidate(panel->GetHWND());
      path = Shot(*View(), name);
      const auto frame = pui::gtk::LastFrameTexts(panel->GetHWND());
      bool all = true;
      for (const std::string& w : wanted) {
        bool found = false;
        for (const auto& t : frame) found = found || t.text == w;
        all = all && found;
      }
      if (all) break;
    }
    return path;
  }
};

TEST_F(MainPanelWindow, AfterSignInThePanelShowsTheSessionsAndTheTreeAndTypingSearches) {
  panel->StartInit(true);
  panel->WaitInit(pui::testing::ScaledMs(30000));
  ASSERT_FALSE(panel->HasPendingInit());
  auto* sessions = Find<CIMListUI>("imlist_session");
  ASSERT_NE(sessions, nullptr);
  ASSERT_TRUE(WaitFor([&] { return sessions->ItemCount() == 2u; }, pui::testing::ScaledMs(20000)));
  EXPECT_GT(Find<CIMTreeUI>("imtree_organization")->NodeCount(), 5u);

  panel->PlaceWindow();
  panel->ShowView(true);
  ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(panel->GetHWND())); }, 30000));

  ScreenshotCheck shot(ShotWith({"张三", "项目组"}, "main_panel_signed_in"));
  ASSERT_TRUE(shot.loaded());
  for (const wchar_t* key : {L"1_1002", L"2_3002"}) {
    CIMListElementUI* row = sessions->FindItem(key);
    ASSERT_NE(row, nullptr);
    EXPECT_GT(shot.InkCount(row->GetTitleLabel()->GetPos(), 0xFFFFFF), 10) << "title ink";
  }

  // Typed into the focused panel: the search box takes it, the controller searches.
  const pui::Rect x = XRect(*View());
  input->Click(x.left + x.Width() / 2, x.top + 14);
  ASSERT_TRUE(WaitFor([&] { return pui::Window::GetActiveWindow() == panel->GetHWND(); }));
  View()->GetPaintManager().SetFocus(nullptr);
  pui::Settle(pui::testing::ScaledMs(1000));
  input->Type("xmz");
  auto* results = Find<CIMListUI>("imlist_search");
  ASSERT_NE(results, nullptr);
  ASSERT_TRUE(WaitFor([&] { return results->FindItem(L"2_3002") != nullptr; }, pui::testing::ScaledMs(10000)));
  EXPECT_TRUE(View()->IsSearchMode());
  ScreenshotCheck found(ShotWith({"项目组"}, "main_panel_search"));
  ASSERT_TRUE(found.loaded());
  EXPECT_GT(found.InkCount(results->FindItem(L"2_3002")->GetTitleLabel()->GetPos(), 0xFFFFFF), 10);
}

}  // namespace

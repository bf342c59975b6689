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
#include "tests/control/main_panel_window.h"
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
using main_panel_test::MainPanelWindow;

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

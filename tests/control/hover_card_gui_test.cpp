// The hover card with real windows under Xvfb and openbox: after the panel's
// load, the pointer (XTest) resting on a person's head image in the session
// list shows the card beside the panel with the person's name drawn, and
// moving the pointer away hides it again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/ov_message_preview_wnd.h"
#include "control/ov_mini_per_info_wnd.h"
#include "control/ov_ui_main.h"
#include "tests/control/main_panel_window.h"
#include "tests/support/screenshot_check.h"
#include "view/im_head_image_ui.h"
#include "view/im_list_ui.h"

namespace {

namespace pui = platform::ui;
using orv::testing::ScreenshotCheck;
using orv::winclient::ui::ctrl::COvMiniPerInfoWnd;
using orv::winclient::ui::ctrl::COvUIMain;
using orv::winclient::ui::view::CIMListUI;

// The panel's fixture with the application's hover card.
struct HoverCardWindow : main_panel_test::MainPanelWindow {
  COvMiniPerInfoWnd* card = nullptr;

  void SetUp() override {
    MainPanelWindow::SetUp();
    auto made = std::make_unique<COvMiniPerInfoWnd>();
    ASSERT_TRUE(made->Create());
    card = made.get();
    COvUIMain::GetInstance().SetPopupsForTest(std::move(made), nullptr);
  }
  void TearDown() override {
    COvUIMain::GetInstance().SetPopupsForTest(nullptr, nullptr);
    MainPanelWindow::TearDown();
  }
  bool Mapped(platform::WindowHandle h) { return input->IsMapped(pui::gtk::NativeXWindow(h)); }
};

TEST_F(HoverCardWindow, RestingOnAHeadImageShowsTheCardBesideThePanelAndLeavingHidesIt) {
  panel->StartInit(true);
  panel->WaitInit(pui::testing::ScaledMs(30000));
  auto* sessions = dynamic_cast<CIMListUI*>(View()->Find("imlist_session"));
  ASSERT_NE(sessions, nullptr);
  ASSERT_TRUE(WaitFor([&] { return sessions->FindItem(L"1_1002") != nullptr; }, pui::testing::ScaledMs(20000)));
  panel->PlaceWindow();
  panel->ShowView(true);
  ASSERT_TRUE(WaitFor([&] { return Mapped(panel->GetHWND()); }, 30000));
  pui::Settle(pui::testing::ScaledMs(500));

  // The pointer comes onto 张三's head image and rests there.
  const pui::Rect head = sessions->FindItem(L"1_1002")->GetHeadImage()->GetPos();
  const pui::Rect x = XRect(*View());
  input->MoveTo(x.left + head.left + 2, x.top + head.top + 2);
  pui::Settle(pui::testing::ScaledMs(200));
  input->MoveTo(x.left + (head.left + head.right) / 2, x.top + (head.top + head.bottom) / 2);
  ASSERT_TRUE(WaitFor([&] { return card->IsViewShown() && Mapped(card->GetHWND()); }, 20000));
  ASSERT_TRUE(WaitFor([&] { return card->View()->Find("lb_name")->GetText() == "张三"; }, 20000));

  // Left of the panel (6 px and whatever frame the window manager adds), on the screen.
  pui::Rect c;
  ASSERT_TRUE(WaitFor([&] {
    return input->Geometry(pui::gtk::NativeXWindow(card->GetHWND()), &c) && c.right <= x.left && c.right >= x.left - 60;
  }, 10000)) << "card " << c.left << "," << c.top << " " << c.right << "," << c.bottom << " panel left " << x.left;
  EXPECT_GE(c.left, 0);
  EXPECT_LE(c.bottom, pui::GetScreenRect().bottom);
  ScreenshotCheck shot(Shot(*card->View(), "hover_card"));
  ASSERT_TRUE(shot.loaded());
  EXPECT_EQ(shot.width(), c.Width());
  EXPECT_GT(shot.InkCount(card->View()->Find("lb_name")->GetPos(), shot.At(1, 1)), 5) << "the name is drawn";

  // The pointer goes off the head image and the card: the card hides.
  input->MoveTo(5, 5);
  EXPECT_TRUE(WaitFor([&] { return !card->IsViewShown() && !Mapped(card->GetHWND()); }, 10000));
}

}  // namespace

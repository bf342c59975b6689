// The popup menu: what the user sees, what the owner is told, and that a
// menu never reaches an owner that went away while it was open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/containers.h"
#include "platform/ui/popup_menu.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/menu.h"

namespace {

namespace pui = platform::ui;
using pui::testing::ScaledMs;
using pui::testing::UiFixture;

struct MenuTest : UiFixture {
  std::unique_ptr<pui::testing::TestView> view;
  struct Click {
    std::string name;
    uintptr_t tag;
  };
  std::vector<Click> clicks;

  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("owner.xml", "<VerticalLayout name='rows'><Button name='row'/><Button name='other'/></VerticalLayout>");
    view = Open("owner.xml");
    view->on_notify = [this](pui::Notify& n) {
      if (n.type == "menu_click") clicks.push_back({n.sender->GetName(), n.sender->GetTag()});
    };
  }
  void TearDown() override {
    if (view && view->GetHWND()) view->DestroyWindow();
    view.reset();
    UiFixture::TearDown();
  }
  pui::Control* Row() { return view->GetPaintManager().FindControl("row"); }

  // A shown menu of `items` for `owner`; the menu's window handle.
  platform::WindowHandle ShowMenu(pui::Control* owner, const std::vector<std::pair<std::string, std::wstring>>& items) {
    auto* menu = new DuiLib::CMenu;
    const platform::WindowHandle h = menu->GetHWND();
    EXPECT_NE(h, 0u);
    menu->Init(owner, 120, 340);
    for (const auto& [name, text] : items) menu->AddItem(name, text);
    menu->Show();
    EXPECT_TRUE(pui::Settle(ScaledMs(2000)));
    return h;
  }
  static bool Gone(platform::WindowHandle h) { return pui::Window::FromHandle(h) == nullptr; }
};

TEST_F(MenuTest, TheChosenItemReachesTheOwnerOnceNamedLikeTheItemWithTheOwnerAsTag) {
  const auto h = ShowMenu(Row(), {{"a", L"A"}, {"b", L"&B"}});
  pui::Window* w = pui::Window::FromHandle(h);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetWindowClassName(), "CMenu");
  EXPECT_EQ(w->GetWindowName(), "CMenuWnd");
  EXPECT_FALSE(w->IsVisible());
  EXPECT_EQ(w->GetWindowRect().Width(), 1);
  EXPECT_NE(w->GetStyle() & pui::WindowStyle::kNoActivate, 0u);

  const pui::OpenMenu* open = pui::CurrentPopupMenu();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->at.x, 120);
  EXPECT_EQ(open->at.y, 340);
  ASSERT_EQ(open->items.size(), 2u);
  EXPECT_EQ(open->items[1].text, L"&B");
  EXPECT_TRUE(clicks.empty());  // nothing before the user answers

  ASSERT_TRUE(pui::ChoosePopupMenuItem(L"B"));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].name, "b");
  EXPECT_EQ(clicks[0].tag, reinterpret_cast<uintptr_t>(Row()));
  EXPECT_TRUE(Gone(h));  // the menu freed itself
}

TEST_F(MenuTest, DismissedNullOwnerAndDuplicateNames) {
  // Dismissed: nothing is sent, the menu goes.
  auto h = ShowMenu(Row(), {{"a", L"A"}});
  ASSERT_TRUE(pui::FinishPopupMenu(-1));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(Gone(h));

  // No owner: Show shows nothing (and the menu still goes).
  h = ShowMenu(nullptr, {{"a", L"A"}});
  EXPECT_EQ(pui::CurrentPopupMenu(), nullptr);
  EXPECT_TRUE(Gone(h));

  // Two items of one name: FindItem finds the first; the second's choice reports the name.
  auto* menu = new DuiLib::CMenu;
  menu->Init(Row(), 0, 0);
  menu->AddItem("x", L"one");
  menu->AddItem("x", L"two");
  EXPECT_EQ(menu->FindItem("x"), 0);
  EXPECT_EQ(menu->FindItem("y"), -1);
  menu->Show();
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_TRUE(pui::FinishPopupMenu(1));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].name, "x");
}

TEST_F(MenuTest, CheckedAndDisabledItemsReachThePopup) {
  auto* menu = new DuiLib::CMenu;
  menu->Init(Row(), 0, 0);
  menu->AddItem("hide", L"截图时隐藏当前窗口", true, false);
  menu->AddItem("off", L"不可用", false, true);
  menu->Show();
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  const pui::OpenMenu* open = pui::CurrentPopupMenu();
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->items[0].checked);
  EXPECT_TRUE(open->items[1].disabled);
  EXPECT_FALSE(pui::FinishPopupMenu(1));  // a disabled item cannot be chosen
  ASSERT_TRUE(pui::FinishPopupMenu(0));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].name, "hide");
}

TEST_F(MenuTest, AnOwnerGoneWhileTheMenuIsOpenIsToldNothing) {
  // The owner row is removed meanwhile (a member list updated under an open menu).
  auto h = ShowMenu(Row(), {{"a", L"A"}, {"b", L"B"}});
  auto* rows = static_cast<pui::Container*>(view->GetPaintManager().FindControl("rows"));
  ASSERT_TRUE(rows->Remove(Row()));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  ASSERT_TRUE(pui::FinishPopupMenu(1));
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(Gone(h));

  // The owner's window is closed meanwhile.
  h = ShowMenu(view->GetPaintManager().FindControl("other"), {{"a", L"A"}});
  view->DestroyWindow();
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  if (pui::CurrentPopupMenu()) {
    ASSERT_TRUE(pui::FinishPopupMenu(0));
  }
  ASSERT_TRUE(pui::Settle(ScaledMs(2000)));
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(Gone(h));
}

}  // namespace

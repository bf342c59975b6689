// The chat window's side pane: the header row's visibility, selecting and
// removing tabs, the tab's releases, and the window widened to the widest
// page only in normal placement.
#include <gtest/gtest.h>

#include "platform/ui/containers.h"
#include "platform/ui/loop.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/im_tab_layout_ui.h"

namespace {

namespace pui = platform::ui;
using namespace orv::winclient::ui::view;
using pui::testing::ScaledMs;
using pui::testing::UiFixture;

// The pane sits in a real test window because it reaches beyond itself: it notifies through the
// window's paint manager and changes the window's width.
struct TabPane : UiFixture {
  std::unique_ptr<pui::testing::TestView> view;
  CIMTabLayoutUI* pane = nullptr;
  std::vector<std::string> notes;  // "type sender"

  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("pane.xml", "<HorizontalLayout name='root'/>");
    view = Open("pane.xml");
    pane = new CIMTabLayoutUI;
    // The width test counts from this value: a page of 250 is 250 - 188 = 62 wider.
    pane->SetMinWidth(188);
    auto* root = static_cast<pui::Container*>(view->GetPaintManager().FindControl("root"));
    // From here on the pane belongs to the window's control tree; the pointer is only borrowed and
    // must not be used once the view is gone.
    root->Add(pane);
    view->on_notify = [this](pui::Notify& n) { notes.push_back(n.type + " " + (n.sender ? n.sender->GetName() : "-")); };
  }
  void TearDown() override {
    // The view goes before the base fixture is torn down, and its notify callback, which holds
    // this fixture, goes with it.
    view->DestroyWindow();
    view.reset();
    UiFixture::TearDown();
  }
  static pui::Control* Page(int width = 0) {
    auto* page = new pui::VerticalLayout;
    // A width of 0 sets none, so such a page never asks the pane for more room.
    if (width) page->SetFixedWidth(width);
    return page;
  }
  // Parts of a tab have no place to click until the layout has run.
  void Layout() { view->GetPaintManager().UpdateLayoutIfNeeded(); }
};

TEST_F(TabPane, TheHeaderShowsFromTwoTabsOrAlways) {
  ASSERT_EQ(pane->AddTab("tab_person_info", L"资料", Page(), false), 1);
  EXPECT_FALSE(pane->GetHeader()->IsOwnVisible());
  ASSERT_EQ(pane->AddTab(CIMTabLayoutUI::kFileTransferTab, L"文件传输", Page(), true), 1);
  EXPECT_TRUE(pane->GetHeader()->IsOwnVisible());
  EXPECT_EQ(pane->RemoveFileTransferTab(), 1);
  EXPECT_FALSE(pane->GetHeader()->IsOwnVisible());
  // Takes effect at once, with no tab added or removed: one tab is left and its header appears.
  pane->SetAutoHideHeader(false);
  EXPECT_TRUE(pane->GetHeader()->IsOwnVisible());
  pane->SetAutoHideHeader(true);
  pane->AddTab("tab_group_member", L"成员", Page(), false, true);
  pane->RemoveFileTransferTab();
  EXPECT_TRUE(pane->GetHeader()->IsOwnVisible());  // that tab always shows the header
}

TEST_F(TabPane, ATabHasItsPartsAndItsWidth) {
  pane->AddTab("tab_group_member", L"成员", Page(), true);
  // The name given to AddTab becomes the tab control's own name, which is what makes it findable
  // here and names the sender in notifications.
  auto* tab = static_cast<CIMTabElementUI*>(view->GetPaintManager().FindControl("tab_group_member"));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetTitle()->GetName(), "tab_title");
  EXPECT_EQ(tab->GetTitle()->GetToolTip(), "成员");
  EXPECT_EQ(tab->GetCloseButton()->GetName(), "tab_close");
  EXPECT_EQ(tab->GetCloseButton()->GetToolTip(), "关闭");
  EXPECT_TRUE(tab->GetCloseButton()->IsOwnVisible());
  EXPECT_EQ(tab->GetSeparator()->GetBkColor(), 0xFFD3D3D3u);
  // Two wide characters of the default 12-pixel font, the button's 14 and 20.
  EXPECT_EQ(tab->GetMaxSize().cx, 24 + 14 + 20);
  pane->AddTab("tab_person_info", L"资料", Page(), false);
  auto* other = static_cast<CIMTabElementUI*>(view->GetPaintManager().FindControl("tab_person_info"));
  EXPECT_FALSE(other->GetCloseButton()->IsOwnVisible());
}

TEST_F(TabPane, RemovingTheShownTransferTabShowsTheLastOne) {
  // With no transfer tab, removing reports 0 and the list is null; neither is an error.
  EXPECT_EQ(pane->RemoveFileTransferTab(), 0);
  EXPECT_EQ(pane->GetFileTransferList(), nullptr);
  pui::Control* a = Page();
  pui::Control* files = Page();
  pui::Control* b = Page();
  pane->AddTab("a", L"A", a, false);
  pane->AddTab(CIMTabLayoutUI::kFileTransferTab, L"F", files, true);
  pane->AddTab("b", L"B", b, false);
  EXPECT_EQ(pane->GetFileTransferList(), files);
  EXPECT_EQ(pane->SelectTab("nothing"), 0);
  EXPECT_EQ(pane->SelectTab(CIMTabLayoutUI::kFileTransferTab), 1);
  EXPECT_FALSE(b->IsOwnVisible());
  EXPECT_EQ(pane->RemoveFileTransferTab(), 1);
  // With the middle tab gone, a is 0 and b moves from 2 to 1, so index 1 is the last page.
  EXPECT_EQ(pane->GetCurrentIndex(), 1);
  EXPECT_TRUE(b->IsOwnVisible());
  EXPECT_FALSE(a->IsOwnVisible());
  // Removing a tab before the current one keeps the same page current.
  pane->AddTab(CIMTabLayoutUI::kFileTransferTab, L"F", Page(), true);
  pane->SelectTab("a");
  EXPECT_EQ(pane->RemoveFileTransferTab(), 1);
  EXPECT_EQ(pane->GetCurrentIndex(), 0);
}

TEST_F(TabPane, ReleasesOfTheTitleSelectAndOfTheCloseButtonAskTheWindow) {
  pane->AddTab("a", L"A", Page(), true);
  pane->AddTab("b", L"B", Page(), true);
  Layout();
  pui::PaintManager& pm = view->GetPaintManager();
  auto* a = static_cast<CIMTabElementUI*>(pm.FindControl("a"));
  // Adding the tabs may have left notes; only those of the two clicks count.
  notes.clear();
  ASSERT_TRUE(pm.Click(a->GetTitle()));
  EXPECT_EQ(pane->GetCurrentIndex(), 0);
  ASSERT_TRUE(pm.Click(a->GetCloseButton()));
  // The loop runs before the notes are read, so a request that comes through it is included.
  pui::Settle(ScaledMs(2000));
  EXPECT_EQ(notes, (std::vector<std::string>{"tablayout_close a"}));  // no "click" of either part
}

TEST_F(TabPane, AWiderPageWidensTheWindowOnlyInNormalPlacement) {
  const pui::Rect before = view->GetWindowRect();
  pane->AddTab("a", L"A", Page(250), false);
  // The pane needs 250 - 188 = 62 more, and the window's right edge moves by just that while the
  // left stays.
  EXPECT_EQ(view->GetWindowRect().right, before.right + 62);
  EXPECT_EQ(view->GetWindowRect().left, before.left);
  EXPECT_EQ(pane->GetStoredWidth(), 250);
  EXPECT_EQ(pane->GetFixedWidth(), 250);

  view->ShowWindow(pui::ShowCommand::kMaximize);
  pui::Settle(ScaledMs(2000));
  const pui::Rect maximised = view->GetWindowRect();
  // In normal placement this page would add another 300 - 250 = 50. The maximised window keeps its
  // rectangle, but the wider width is still stored.
  pane->AddTab("b", L"B", Page(300), false);
  EXPECT_EQ(view->GetWindowRect(), maximised);
  EXPECT_EQ(pane->GetStoredWidth(), 300);
}

}  // namespace

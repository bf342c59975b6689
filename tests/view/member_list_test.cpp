// The member list: rows by key (a key added again updates its row), the
// list's attributes, and the right press told before the standard handling.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "tests/view/control_harness.h"
#include "view/im_group_list_ui.h"

namespace {

namespace pui = platform::ui;
using namespace orv::winclient::ui::view;

// Each test gets a fresh list placed by the harness. The fixture keeps a plain pointer and does
// not delete the list itself.
struct MemberList : orv::testing::ControlHarness {
  CIMGroupListUI* list = nullptr;
  void SetUp() override {
    ControlHarness::SetUp();
    list = Attach(new CIMGroupListUI);
  }
};

TEST_F(MemberList, AKeyAddedAgainUpdatesItsRow) {
  ASSERT_TRUE(list->AddItem(L"12", L"headicon/default.png", L"Ann"));
  CIMGroupListElementUI* row = list->FindItem(L"12");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetName(), "im_group_list_element");
  EXPECT_EQ(row->GetFixedHeight(), 24);
  EXPECT_EQ(row->GetImageLabel()->GetFixedWidth(), 20);
  EXPECT_EQ(row->GetImageLabel()->GetBkImage().file, "headicon/default.png");
  ASSERT_TRUE(list->AddItem(L"12", L"", L"Bob"));
  EXPECT_EQ(list->GetCount(), 1);
  // The second AddItem changes the row in place, so a pointer to the row taken before the update
  // still points at the live row afterwards.
  EXPECT_EQ(list->FindItem(L"12"), row);
  EXPECT_EQ(row->GetTextLabel()->GetText(), "Bob");
  EXPECT_EQ(row->GetImageLabel()->GetBkImage().file, "headicon/default.png");  // not given: kept
  EXPECT_TRUE(list->HasItem(L"12"));
  EXPECT_TRUE(list->RemoveItem(L"12"));
  EXPECT_FALSE(list->HasItem(L"12"));
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(MemberList, UnknownKeysAndAnEmptyMap) {
  EXPECT_FALSE(list->RemoveItem(L"404"));
  // A row put in with plain Add counts in GetCount but has no key. With no keyed rows,
  // RemoveAllItems returns false and leaves it, so the count stays 1.
  list->Add(new CIMGroupListElementUI);  // by other means: no key
  EXPECT_FALSE(list->RemoveAllItems());
  EXPECT_EQ(list->GetCount(), 1);
  list->AddItem(L"1", L"", L"A");
  // One keyed row is enough for the call to go ahead, and it then clears the keyless row too: the
  // count falls from 2 to 0.
  EXPECT_TRUE(list->RemoveAllItems());
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(list->HasItem(L"1"));
}

TEST_F(MemberList, InitSetsTheListsAttributesAndRowsKeepTheFont) {
  EXPECT_TRUE(list->HasMenu());
  EXPECT_EQ(list->GetInset(), (pui::Rect{2, 2, 2, 2}));
  EXPECT_EQ(list->GetListInfo().align, pui::kAlignLeft);
  EXPECT_FALSE(list->GetListInfo().alternate_bk);
  // The font is set before the row is added, and the new row's text label takes it.
  list->SetItemFont(4);
  list->AddItem(L"1", L"", L"<b>A</b>");
  pui::Label* text = list->FindItem(L"1")->GetTextLabel();
  EXPECT_EQ(text->GetFont(), 4);
  EXPECT_EQ(text->GetText(), "<b>A</b>");
  // With HTML display off, a member name holding tags is shown letter for letter.
  EXPECT_FALSE(text->IsShowHtml());
}

TEST_F(MemberList, ARightPressIsToldBeforeTheStandardHandling) {
  list->AddItem(L"1", L"", L"A");
  pm.UpdateLayoutIfNeeded();
  // With an inset of 2 and a row height of 24, y = 10 falls inside the first row.
  pm.InjectButtonDown(100, 10, true);
  // The list's "menu" comes with the standard handling (the list has a menu).
  EXPECT_EQ(Types(), (std::vector<std::string>{"itemrclick", "itemclick", "menu"}));
  seen.clear();
  // The receiver removes the pressed row while it is being told of the press. The list must then
  // stop: no "itemclick" or "menu" may follow for a row that is gone.
  pm.AddNotifier([this](pui::Notify& n) {
    if (n.type == "itemrclick") list->RemoveItem(L"1");
  });
  list->AddItem(L"2", L"", L"B");
  pm.UpdateLayoutIfNeeded();
  pm.InjectButtonDown(100, 10, true);
  EXPECT_EQ(Types(), (std::vector<std::string>{"itemrclick"}));
}

}  // namespace

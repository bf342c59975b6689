/*
 * Drives a list control in a window built from a layout, with clicks, keys and wheel steps given
 * by the automation helpers. SetUp opens the window and records the notifications as text, so
 * tests add rows, act on them and compare the exact sequence. Selection by code is kept apart from
 * selection by the user, as only the latter notifies. Row positions are worked out by the layout
 * pass, so the scrolling test runs a pending layout before it reads them.
 */
#include "platform/ui/list.h"

#include <gtest/gtest.h>

#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

namespace au = automation;

struct ListTest : testing::UiFixture {
  std::unique_ptr<testing::TestView> v;
  List* list = nullptr;
  std::vector<std::string> seen;  // type:row text

  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("L.xml",
                "<VerticalLayout><List name=\"lst\" header=\"hidden\" vscrollbar=\"true\" itemshowhtml=\"true\" "
                "itemalign=\"center\" itemaltbk=\"true\" itemselectedbkcolor=\"#FFCCE8FF\" "
                "itemhotbkcolor=\"0xFFE5F3FF\" menu=\"true\"/></VerticalLayout>");
    v = Open("L.xml");
    list = static_cast<List*>(v->GetPaintManager().FindControl("lst"));
    ASSERT_NE(list, nullptr);
    v->on_notify = [this](Notify& n) {
      // Opening the window sends this one by itself. Leaving it out lets `seen` start empty.
      if (n.type == "windowinit") return;
      seen.push_back(n.type + ":" + n.sender->GetText());
    };
  }
  ListContainerElement* AddRow(const std::string& text, int height = 50) {
    // Nothing here deletes the row: after Add it belongs to the list. The returned pointer is good
    // only while the row stays in the list.
    auto* row = new ListContainerElement();
    row->SetName("row");
    row->SetText(text);
    row->SetFixedHeight(height);
    list->Add(row);
    return row;
  }
  ListContainerElement* Row(int i) { return static_cast<ListContainerElement*>(list->GetItemAt(i)); }
};

TEST_F(ListTest, AttributesAreTakenAndTheHeaderNeverShows) {
  EXPECT_EQ(list->GetClass(), "ListUI");
  EXPECT_TRUE(list->GetListInfo().alternate_bk);
  // The layout gives one colour as "#FF..." and the other as "0xFF...", so these two lines cover
  // both spellings.
  EXPECT_EQ(list->GetListInfo().selected_bk_color, 0xFFCCE8FFu);
  EXPECT_EQ(list->GetListInfo().hot_bk_color, 0xFFE5F3FFu);
  EXPECT_EQ(list->GetListInfo().align, kAlignCenter);
  EXPECT_FALSE(list->GetListInfo().show_html);  // accepted, text stays plain
  EXPECT_TRUE(list->HasMenu());
  EXPECT_FALSE(list->SetAttribute("header", "shown"));
  EXPECT_FALSE(list->SetAttribute("itemalign", "diagonal"));
  EXPECT_FALSE(Logged("ignored"));
}

TEST_F(ListTest, PressesSelectAndNotifyButNeverItemRightClick) {
  for (const char* t : {"r0", "r1", "r2"}) AddRow(t);
  ASSERT_TRUE(list->SelectItem(0));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(seen.empty());  // selecting by code notifies nothing
  EXPECT_TRUE(Row(0)->IsSelected());

  ASSERT_TRUE(au::RightClick(*v, Row(2)));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_FALSE(Row(0)->IsSelected());
  EXPECT_TRUE(Row(2)->IsSelected());
  // A right press selects the row and reports an ordinary item click first. The menu request
  // follows with an empty text, so its sender is not the row.
  EXPECT_EQ(seen, (std::vector<std::string>{"itemclick:r2", "menu:"}));

  seen.clear();
  ASSERT_TRUE(au::Click(*v, Row(1)));
  ASSERT_TRUE(au::DoubleClick(*v, Row(1)));
  ASSERT_TRUE(au::Key(*v, VK_RETURN, 0));
  ASSERT_TRUE(Settle());
  // The single click gives the first entry, the double click the next two (a click, then an
  // activation) and Return the last.
  EXPECT_EQ(seen, (std::vector<std::string>{"itemclick:r1", "itemclick:r1", "itemactivate:r1", "itemactivate:r1"}));
  const Json::Value d = au::Dump(*v);
  EXPECT_TRUE(d["root"]["children"][0]["children"][1]["selected"].asBool());
  EXPECT_FALSE(d["root"]["children"][0]["children"][0]["selected"].asBool());
}

TEST_F(ListTest, ARowRemovedInItsOwnItemClickIsFreedAfterItAndTheNextRowTakesTheNextClick) {
  for (const char* t : {"r0", "r1", "r2"}) AddRow(t);
  std::string read_back;
  v->on_notify = [&](Notify& n) {
    if (n.type != "itemclick") return;
    seen.push_back(n.sender->GetText());
    if (n.sender->GetText() == "r0") {
      // The row being reported is removed while its own notification is still running. Freeing it
      // at once would leave `n.sender` dangling for the next line, so the list must put that off.
      list->Remove(n.sender);
      read_back = n.sender->GetText();  // still readable inside the notification
    }
  };
  ASSERT_TRUE(au::Click(*v, Row(0)));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(read_back, "r0");
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetCurSel(), -1);  // the selected row went
  // Index 0 is now the former second row, so the click must report "r1".
  ASSERT_TRUE(au::Click(*v, Row(0)));
  EXPECT_EQ(seen, (std::vector<std::string>{"r0", "r1"}));
}

TEST_F(ListTest, SortIsStableAndTheSelectionFollowsItsRow) {
  const char* texts[] = {"b1", "a1", "b2", "a2", "b3"};
  for (const char* t : texts) AddRow(t);
  list->SelectItem(2);  // b2
  // Compares only the first letter, so b1, b2 and b3 are equal and must keep the order they were
  // added in. The selected b2 moves from index 2 to 3, and the selection with it.
  list->SortItems([](Control* a, Control* b) { return a->GetText()[0] < b->GetText()[0]; });
  std::vector<std::string> order;
  for (int i = 0; i < list->GetCount(); ++i) order.push_back(Row(i)->GetText());
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b1", "b2", "b3"}));
  EXPECT_EQ(list->GetCurSel(), 3);
  list->SortItems(nullptr);  // refused, nothing moves
  EXPECT_EQ(Row(0)->GetText(), "a1");
}

TEST_F(ListTest, ScrollRangeWheelEnsureVisibleAndHotRow) {
  for (int i = 0; i < 10; ++i) AddRow("r" + std::to_string(i));  // 500 px in a 300 px list
  v->GetPaintManager().UpdateLayoutIfNeeded();
  EXPECT_EQ(list->GetScrollRange(), 200);
  EXPECT_EQ(list->GetScrollPos(), 0);
  ASSERT_TRUE(au::Wheel(*v, Row(1), -2));  // towards the user: down
  // Two notches of 40 px each.
  EXPECT_EQ(list->GetScrollPos(), 80);
  EXPECT_EQ(Row(0)->GetPos().top, -80);
  // Positions outside 0 to 200 are held to the nearest end.
  list->SetScrollPos(5000);
  EXPECT_EQ(list->GetScrollPos(), 200);
  list->SetScrollPos(-3);
  EXPECT_EQ(list->GetScrollPos(), 0);
  list->SelectItem(9);
  // Row 9 covers 450 to 500 in the content, so selecting it scrolls by 200 to bring its bottom to
  // 300, the lower edge of the list.
  EXPECT_EQ(list->GetScrollPos(), 200);
  EXPECT_EQ(Row(9)->GetPos().bottom, 300);
  ASSERT_TRUE(au::Hover(*v, Row(8)));
  EXPECT_EQ(list->GetHotItem(), 8);
  EXPECT_TRUE(Row(8)->IsHot());
  list->RemoveAll();
  EXPECT_EQ(list->GetHotItem(), -1);
  v->GetPaintManager().UpdateLayoutIfNeeded();
  // The range is renewed by the layout pass, hence the call before it.
  EXPECT_EQ(list->GetScrollRange(), 0);
}

}  // namespace
}  // namespace platform::ui

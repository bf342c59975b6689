// The head image and the session list: mosaics, rows kept by key and in
// order, the badge texts, and the wheel's glide tick by tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "tests/view/control_harness.h"
#include "view/im_head_image_ui.h"
#include "view/im_list_ui.h"

namespace {

namespace pui = platform::ui;
using namespace orv::winclient::ui::view;
using orv::testing::ControlHarness;

using HeadImage = ControlHarness;

// The badge is 20 pixels square, so its left and top edges lie at the image size less 20: 42 gives
// 22 and 62 gives 42. Setting the size again has to move the badge and not just widen the control.
TEST_F(HeadImage, TheBadgeSitsInTheBottomRightCorner) {
  auto* head = Attach(new CIMHeadImageUI);
  head->SetStatusImage(L"status/leave.png");
  for (auto [size, at] : {std::pair{42, 22}, {62, 42}}) {
    head->SetSize(size);
    // GetPos is filled in by layout, so it has to run before the positions are read.
    pm.UpdateLayoutIfNeeded();
    EXPECT_EQ(head->GetBadge()->GetFloatPos(), (pui::Rect{at, at, at + 20, at + 20})) << size;
    EXPECT_EQ(head->GetBadge()->GetPos().Width(), 20);
    EXPECT_EQ(head->GetFixedWidth(), size);
  }
  EXPECT_EQ(head->GetItemAt(1), head->GetBadge());  // drawn above the picture
  EXPECT_TRUE(head->GetBadge()->IsVisible());
  EXPECT_EQ(head->GetBadge()->GetBkImage().file, "status/leave.png");
  // An empty name takes the badge away; the control stays in the head image but is hidden.
  head->SetStatusImage(L"");
  EXPECT_FALSE(head->GetBadge()->IsVisible());
}

TEST_F(HeadImage, MosaicsAreRebuiltOnlyWhenTheNumberOfCellsChanges) {
  auto* head = Attach(new CIMHeadImageUI);
  head->SetSize(42);
  // A single image is painted straight onto the picture, with no cells. This is the state the
  // first mosaic has to clear again.
  head->SetHeadImages({L"a.png"});
  EXPECT_EQ(head->GetPicture()->GetBkImage().file, "a.png");
  EXPECT_TRUE(head->GetCells().empty());

  head->SetHeadImages({L"a.png", L"b.png"});
  pm.UpdateLayoutIfNeeded();
  EXPECT_TRUE(head->GetPicture()->GetBkImage().file.empty());
  ASSERT_EQ(head->GetPicture()->GetCount(), 3);  // spacer, row, spacer
  // The cell side for size 42 is 42 / 2 - 2 = 19. The spacers above and below keep the single row
  // centred.
  EXPECT_EQ(head->GetPicture()->GetItemAt(1)->GetFixedHeight(), 19);
  EXPECT_EQ(head->GetPicture()->GetItemAt(1)->GetPos().Height(), 19);
  ASSERT_EQ(head->GetCells().size(), 2u);

  head->SetHeadImages({L"a.png", L"b.png", L"c.png"});
  // The pointers are kept to compare identity later. With three images replaced by three others,
  // the same controls must come back with new files, so a rebuild would show as a different
  // vector.
  const std::vector<pui::Control*> three = head->GetCells();
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(head->GetPicture()->GetCount(), 2);  // two rows
  EXPECT_EQ(three[0]->GetFixedWidth(), 19);      // centred on top: S / 2 - 2
  head->SetHeadImages({L"x.png", L"y.png", L"z.png"});
  EXPECT_EQ(head->GetCells(), three);
  EXPECT_EQ(three[2]->GetBkImage().file, "z.png");

  head->SetHeadImages({L"1", L"2", L"3", L"4"});
  const std::vector<pui::Control*> four = head->GetCells();
  // A mosaic shows four images at most. Six therefore need the same number of cells as four: the
  // controls stay, the first four files are shown, and "t" and "u" are dropped.
  head->SetHeadImages({L"p", L"q", L"r", L"s", L"t", L"u"});
  EXPECT_EQ(head->GetCells(), four);
  std::vector<std::string> shown;
  for (pui::Control* c : four) shown.push_back(c->GetBkImage().file);
  EXPECT_EQ(shown, (std::vector<std::string>{"p", "q", "r", "s"}));
  // An empty list is no request to clear: the cells of the last mosaic stay as they were.
  head->SetHeadImages({});
  EXPECT_EQ(head->GetCells(), four);
}

TEST_F(HeadImage, ThreeImagesWithoutASizeUseTheControlsWidth) {
  auto* head = Attach(new CIMHeadImageUI, 60, 60);
  head->SetHeadImages({L"a", L"b", L"c"});
  // SetSize was not called, so the cell side comes from the control's width of 60: 60 / 2 - 2 =
  // 28.
  EXPECT_EQ(head->GetCells()[0]->GetFixedWidth(), 28);
}

TEST_F(HeadImage, TellsOfTheMouseOnlyWhileEnabled) {
  auto* head = Attach(new CIMHeadImageUI, 42, 42);
  // The first point lies inside the 42 by 42 control and the second outside it, which gives one
  // enter and one leave.
  pm.InjectMouseMove(10, 10);
  pm.InjectMouseMove(200, 200);
  EXPECT_EQ(Types(), (std::vector<std::string>{"mouseenter", "mouseleave"}));
  seen.clear();
  head->SetEnabled(false);
  pm.InjectMouseMove(10, 10);
  pm.InjectMouseMove(200, 200);
  EXPECT_TRUE(Types().empty());
}

// Builds a row that sets all the usual fields, so that a test changes just the one it is about. A
// time of 0 or a stick of -1 means "not given" to an existing row.
CRecentSessionItem Item(const std::wstring& key, uint64_t time, int stick = 0) {
  CRecentSessionItem item;
  item.key = key;
  item.title = L"title " + key;
  item.preview = L"hello";
  item.time_text = L"10:00";
  item.time = time;
  item.stay_on_top = stick;
  item.icons = {L"headicon/default.png"};
  return item;
}

struct SessionList : ControlHarness {
  CIMListUI* list = nullptr;
  void SetUp() override {
    ControlHarness::SetUp();
    list = Attach(new CIMListUI);
  }
  std::vector<std::wstring> Keys() const {
    std::vector<std::wstring> keys;
    // The cast below relies on the list holding nothing but session rows.
    for (int i = 0; i < list->GetCount(); ++i)
      keys.push_back(static_cast<CIMListElementUI*>(list->GetItemAt(i))->GetKey());
    return keys;
  }
};

TEST_F(SessionList, ARowHasItsPartsAndItsKey) {
  // With false as the second argument, rows already in the list stay, and an item whose key is
  // known changes its row in place. That is why the row pointer below can still be used after the
  // later updates.
  list->UpdateItems({Item(L"1_7", 100, 1)}, false);
  CIMListElementUI* row = list->FindItem(L"1_7");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetName(), "im_list_element");
  EXPECT_EQ(row->GetFixedHeight(), 58);
  EXPECT_EQ(row->GetOwner(), list);
  EXPECT_EQ(row->GetHeadImage()->GetSize(), 42);
  // The tag carries the row's address, which leads from the head image back to its row.
  EXPECT_EQ(row->GetHeadImage()->GetTag(), reinterpret_cast<uintptr_t>(row));
  EXPECT_EQ(row->GetTitleLabel()->GetText(), "title 1_7");
  EXPECT_EQ(row->GetTitleLabel()->GetFont(), 10);
  EXPECT_EQ(row->GetBkImage().file, "sticktop_bk.png");
  EXPECT_EQ(row->GetBkImage().fade, 15);
  EXPECT_EQ(row->GetUnreadLabel()->GetBkImage().file, "msg_count_bk.png");
  EXPECT_EQ(row->GetUnreadLabel()->GetBkImage().corner, (pui::Rect{6, 0, 7, 0}));
  CRecentSessionItem unstick = Item(L"1_7", 0, 0);
  unstick.icons.clear();
  list->UpdateItems({unstick}, false);
  EXPECT_TRUE(row->GetBkImage().file.empty());
  EXPECT_EQ(row->GetTimeValue(), 100u);  // a time value of 0 is not given
  // A stick value of -1 leaves the stuck state alone. The row was unstuck just before, so treating
  // -1 as "not zero" would wrongly stick it again.
  CRecentSessionItem keep = Item(L"1_7", 0, -1);
  list->UpdateItems({keep}, false);
  EXPECT_FALSE(row->IsStuck());
}

TEST_F(SessionList, TheUnreadBadge) {
  list->UpdateItems({Item(L"k", 1)}, false);
  CIMListElementUI* row = list->FindItem(L"k");
  pui::Label* badge = row->GetUnreadLabel();
  EXPECT_FALSE(badge->IsOwnVisible());
  struct Case {
    int count;
    const char* text;  // null: hidden
  };
  // The order of the cases matters, because -1 keeps what the previous case left: " 5 " after 5,
  // and " 99+ " after 100. The last count shown as a number is 99, and 0 hides the badge.
  for (Case c : {Case{5, " 5 "}, {-1, " 5 "}, {0, nullptr}, {99, " 99 "}, {100, " 99+ "}, {-1, " 99+ "}}) {
    row->SetUnreadCount(c.count);
    EXPECT_EQ(badge->IsOwnVisible(), c.text != nullptr) << c.count;
    if (c.text) {
      EXPECT_EQ(badge->GetText(), c.text) << c.count;
    }
  }
}

TEST_F(SessionList, StuckRowsFirstThenTheNewestAndEqualRowsKeepTheirOrder) {
  // A is stuck, so it leads with time 100 although B has 300; time orders the rows only within the
  // stuck and the unstuck group.
  list->UpdateItems({Item(L"A", 100, 1), Item(L"B", 300), Item(L"C", 200)}, false);
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"A", L"B", L"C"}));
  list->UpdateItems({Item(L"C", 400)}, false);
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"A", L"C", L"B"}));
  // All three tie with B at 300. They go after B and keep the order in which they were given.
  list->UpdateItems({Item(L"D", 300), Item(L"E", 300), Item(L"F", 300)}, false);
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"A", L"C", L"B", L"D", L"E", L"F"}));
  // True drops the old rows first, and their keys with them.
  list->UpdateItems({Item(L"G", 1)}, true);
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"G"}));
  EXPECT_EQ(list->FindItem(L"A"), nullptr);
}

TEST_F(SessionList, RemovedAndUnknownItems) {
  list->UpdateItems({Item(L"A", 1), Item(L"B", 2)}, false);
  CRecentSessionItem gone = Item(L"A", 0);
  gone.state = RECENT_SESSION_REMOVE;
  list->UpdateItems({gone}, false);
  EXPECT_EQ(Keys(), (std::vector<std::wstring>{L"B"}));
  // Updating an unknown key reports false and adds no row, so the count below stays at 1.
  EXPECT_FALSE(list->UpdateItem(Item(L"nobody", 5)));
  EXPECT_FALSE(list->RemoveItem(L"nobody"));
  EXPECT_EQ(list->GetCount(), 1);
  // A row taken out by index leaves no key behind.
  list->RemoveAt(0);
  EXPECT_EQ(list->FindItem(L"B"), nullptr);
  EXPECT_EQ(list->ItemCount(), 0u);
}

TEST_F(SessionList, LongLastMessagesAndEmptyTimes) {
  CRecentSessionItem item = Item(L"k", 1);
  item.preview = std::wstring(200, L'字');
  item.time_text = L"";
  list->UpdateItems({item}, false);
  CIMListElementUI* row = list->FindItem(L"k");
  EXPECT_EQ(row->GetMessageLabel()->GetText().size(), 600u);  // whole, three bytes a character
  // The tooltip is cut by characters, before the conversion to UTF-8, so no three-byte character
  // is split. The label itself keeps the whole text.
  EXPECT_EQ(row->GetMessageLabel()->GetToolTip(), platform::WideToUtf8(std::wstring(128, L'字')) + "...");
  EXPECT_FALSE(row->GetTimeLabel()->IsOwnVisible());
  row->SetLastMessage(std::wstring(127, L'a'));
  EXPECT_EQ(row->GetMessageLabel()->GetToolTip(), std::string(127, 'a'));
  row->SetTime(L"昨天");
  EXPECT_TRUE(row->GetTimeLabel()->IsOwnVisible());
}

TEST_F(SessionList, ARightPressSelectsThenTellsAndTheRowMayGoMeanwhile) {
  list->UpdateItems({Item(L"A", 2), Item(L"B", 1)}, false);
  pm.UpdateLayoutIfNeeded();
  CIMListElementUI* b = list->FindItem(L"B");
  // Rows are 58 high, so 58 + 29 is the middle of the second row. B is there because its time, 1,
  // is older than A's 2.
  pm.InjectButtonDown(150, 58 + 29, true);
  EXPECT_EQ(Types(), (std::vector<std::string>{"itemclick", "itemrclick"}));
  EXPECT_EQ(Count("itemrclick", b), 1);
  EXPECT_EQ(list->GetCurSel(), 1);
  // The view removes the row from its own notification.
  pm.AddNotifier([this](pui::Notify& n) {
    if (n.type == "itemclick") list->RemoveItem(L"A");
  });
  seen.clear();
  pm.InjectButtonDown(150, 29, true);
  // The row is gone once "itemclick" returns, so "itemrclick" must not follow: it would name a row
  // that no longer exists.
  EXPECT_EQ(Types(), (std::vector<std::string>{"itemclick"}));
  EXPECT_EQ(list->FindItem(L"A"), nullptr);
}

struct Glide : SessionList {
  void SetUp() override {
    SessionList::SetUp();
    std::vector<CRecentSessionItem> items;
    // Falling times keep the rows in the order 0 to 19. At 58 pixels each they are 1160 high, and
    // the start at 100 leaves room for an upward glide.
    for (int i = 0; i < 20; ++i) items.push_back(Item(std::to_wstring(i), 100 - i));
    list->UpdateItems(items, false);
    pm.UpdateLayoutIfNeeded();
    list->SetScrollPos(100);
  }
  // Scroll positions after each tick until the glide ends.
  std::vector<int> Offsets() {
    std::vector<int> offsets;
    // The guard ends the loop after 1000 ticks, so a glide that never finishes fails the test
    // instead of hanging it.
    for (int guard = 0; guard < 1000 && list->Glide().Left() > 0; ++guard) {
      const int before = list->GetScrollPos();
      Tick(1);
      offsets.push_back(before - list->GetScrollPos());
    }
    return offsets;
  }
};

TEST_F(Glide, OneNotchUpFromRest) {
  pm.InjectWheel(150, 150, 1);
  EXPECT_EQ(list->Glide().Speed(), 8);
  EXPECT_EQ(list->Glide().Total(), 10);
  // Tick k of 10 moves 8 x (1 - k / 10)^2, truncated: 6.48 gives 6, 5.12 gives 5, 3.92 gives 3.
  // The last four ticks move nothing but still count. The sum is 19, which takes the position from
  // 100 to 81.
  EXPECT_EQ(Offsets(), (std::vector<int>{6, 5, 3, 2, 2, 1, 0, 0, 0, 0}));
  EXPECT_EQ(list->GetScrollPos(), 81);
  EXPECT_FALSE(pui::HasTimer(pui::TimerKey{pm.Id(), list->Id(), WheelGlide::kTimerId, 1}));
  EXPECT_EQ(list->Glide().Speed(), 0);
}

TEST_F(Glide, TwoQuickNotchesGoFartherAndLonger) {
  pm.InjectWheel(150, 150, 1);
  Tick(1);  // 6 of the first glide
  pm.InjectWheel(150, 150, 1);
  // The residual step (0.9^2 x 8 = 6.48, truncated) and another 8.
  EXPECT_EQ(list->Glide().Speed(), 14);
  EXPECT_EQ(list->Glide().Total(), 15);
  const std::vector<int> offsets = Offsets();
  // Starts at 6 for the tick that ran before the second notch. One glide alone covers 19 pixels in
  // 10 ticks; both figures must be exceeded.
  int total = 6;
  for (int o : offsets) total += o;
  EXPECT_GT(total, 19);
  EXPECT_GT(offsets.size() + 1, 10u);
}

TEST_F(Glide, ReversingBrakesHarderAndTheTopEndsTheGlide) {
  pm.InjectWheel(150, 150, 1);
  Tick(2);
  pm.InjectWheel(150, 150, -1);
  // Residual trunc(0.64 x 8) = 5, less 8, less 4 for the reversal.
  EXPECT_EQ(list->Glide().Speed(), -7);
  // From the top an upward wheel has nowhere to go. The glide must then end after one tick instead
  // of running out its ticks without moving.
  list->SetScrollPos(0);
  pm.InjectWheel(150, 150, 2);
  Tick(1);
  EXPECT_EQ(list->GetScrollPos(), 0);
  EXPECT_EQ(list->Glide().Left(), 0);  // at the top: over
}

}  // namespace

// The file-transfer list: rows by id, the parts an update gives, the links
// and their commands, and the list's own wheel glide tick by tick.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "tests/view/control_harness.h"
#include "view/file_transfer_list_ui.h"

namespace {

namespace pui = platform::ui;
using namespace orv::winclient::ui::view;

// Drives the transfer list without a window, on a clock that moves only when a test ticks it. Row
// makes a complete item, and the fixtures attach a list as the root, the second one with enough
// rows to scroll. The first tests add, change and remove rows by id and follow a link's click to
// the row's notification. The glide tests turn the wheel and then step the clock, checking speed,
// distance and number of ticks exactly.
FileTransferListItem Row(const std::wstring& id, double progress = 0) {
  FileTransferListItem item;
  item.task_id = id;
  item.icon = L"file_icon_common.png";
  item.direction_icon = L"file_recv.png";
  item.title = L"报告.pdf (1.2MB)";
  item.local_path = L"/home/u/报告.pdf";
  item.status = L"等待接收";
  item.progress = progress;
  return item;
}

struct TransferList : orv::testing::ControlHarness {
  CFileTransferListUI* list = nullptr;
  void SetUp() override {
    ControlHarness::SetUp();
    // The base SetUp has to come first: it switches to the virtual clock before the list exists.
    list = Attach(new CFileTransferListUI);
  }
};

TEST_F(TransferList, RowsByIdAndThePartsAnUpdateGives) {
  FileTransferListItem status_only;
  status_only.task_id = L"t1";
  status_only.direction_icon = L"file_recv.png";
  // An id and a direction icon do not suffice for a new row, so the call fails and adds nothing.
  EXPECT_FALSE(list->AddOrUpdateRow(status_only));
  EXPECT_EQ(list->GetCount(), 0);
  ASSERT_TRUE(list->AddOrUpdateRow(Row(L"t1", 0.25)));
  CFileTransferListElementUI* row = list->FindRow(L"t1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetName(), "download_element");
  EXPECT_EQ(row->GetFixedHeight(), 60);
  EXPECT_EQ(row->GetIcon()->GetBkImage().file, "file_icon_common.png");
  EXPECT_EQ(row->GetNameLabel()->GetToolTip(), "/home/u/报告.pdf");
  EXPECT_EQ(row->GetProgress()->GetValue(), 250);
  EXPECT_EQ(row->GetProgress()->GetMaxValue(), 1000);
  EXPECT_EQ(row->GetProgress()->GetBkImage().file, "progress_bk.png");

  FileTransferListItem progress_only;
  progress_only.task_id = L"t1";
  // A negative fraction means "not given" and keeps the 250 of before. The others are multiplied
  // by 1000 and cut, not rounded: 0.9999 gives 999.9 and so 999, and the full 1000 is reached at
  // 1.0 only.
  for (auto [fraction, value] : {std::pair{-1.0, 250}, {0.5, 500}, {0.9999, 999}, {1.0, 1000}}) {
    progress_only.progress = fraction;
    EXPECT_TRUE(list->UpdateRow(progress_only));
    EXPECT_EQ(row->GetProgress()->GetValue(), value) << fraction;
  }
  EXPECT_EQ(row->GetNameLabel()->GetText(), "报告.pdf (1.2MB)");  // not given: kept
  EXPECT_EQ(row->GetInformation()->GetText(), "等待接收");
  // UpdateRow adds no row for an unknown id, unlike AddOrUpdateRow.
  EXPECT_FALSE(list->UpdateRow(Row(L"t2")));
  EXPECT_FALSE(list->RemoveRow(L"t2"));
  EXPECT_TRUE(list->RemoveRow(L"t1"));
  EXPECT_EQ(list->FindRow(L"t1"), nullptr);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(TransferList, LinksShowTheirTextWithTheCommandAsUserData) {
  FileTransferListItem item = Row(L"t1");
  item.buttons = {{L"接收", L"recvfile"}};
  list->AddRow(item);
  CFileTransferListElementUI* row = list->FindRow(L"t1");
  EXPECT_TRUE(row->GetLink(0)->IsOwnVisible());
  EXPECT_EQ(row->GetLink(0)->GetUserData(), "recvfile");
  EXPECT_EQ(row->GetLink(0)->GetFixedWidth(), 24 + 5);  // two wide characters of the default font
  EXPECT_EQ(row->GetLink(0)->GetTextColor(), 0xFF4D8FD9u);
  EXPECT_FALSE(row->GetLink(1)->IsOwnVisible());
  item.buttons = {{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}, {L"d", L"4"}};
  list->UpdateRow(item);
  EXPECT_EQ(row->GetLink(2)->GetUserData(), "3");
  EXPECT_TRUE(row->GetLink(2)->IsOwnVisible());
  // An empty button list counts as given and hides the links, whereas an empty title or status
  // keeps the old text.
  item.buttons.clear();
  list->UpdateRow(item);
  for (int i = 0; i < CFileTransferListElementUI::kLinks; ++i) EXPECT_FALSE(row->GetLink(i)->IsOwnVisible()) << i;
}

TEST_F(TransferList, ALinksReleaseTellsTheCommandAndARightPressSelects) {
  FileTransferListItem item = Row(L"t1");
  item.buttons = {{L"接收", L"recvfile"}, {L"取消", L"cancle"}};
  list->AddRow(item);
  CFileTransferListElementUI* row = list->FindRow(L"t1");
  pm.UpdateLayoutIfNeeded();
  ASSERT_TRUE(pm.Click(row->GetLink(1)));
  // The command travels in the row's user data: the link's click is swallowed, and the row sends
  // one "element_cmd" in its place.
  EXPECT_EQ(row->GetUserData(), "cancle");
  EXPECT_EQ(Count("element_cmd", row), 1);
  EXPECT_EQ(Count("click"), 0);
  seen.clear();
  // The middle of the first row, which is 300 wide and 60 high. The right press is told before the
  // ordinary item click.
  pm.InjectButtonDown(150, 30, true);
  EXPECT_EQ(Types(), (std::vector<std::string>{"itemrclick", "itemclick"}));
  EXPECT_EQ(Count("itemrclick", row), 1);
  EXPECT_TRUE(row->IsSelected());
  EXPECT_EQ(list->GetListInfo().hot_bk_color, 0xFFFCF0C1u);
}

struct TransferGlide : TransferList {
  void SetUp() override {
    TransferList::SetUp();
    for (int i = 0; i < 40; ++i) list->AddRow(Row(std::to_wstring(i)));
    // The scroll range is known only after the layout. Forty rows of 60 make 2400 in a view of
    // 300, so position 1000 leaves room both ways.
    pm.UpdateLayoutIfNeeded();
    list->SetScrollPos(1000);
  }
  void Notch(int notches) { pm.InjectWheel(150, 150, notches); }
};

TEST_F(TransferGlide, OneNotchFromRestStopsAtTheFirstStepOfZero) {
  Notch(1);
  EXPECT_EQ(list->Glide().Speed(), 8);
  EXPECT_EQ(list->Glide().Total(), 100);
  EXPECT_EQ(list->Glide().Left(), 100);
  Tick(1);
  // Each tick lowers Left by one and moves by speed x (Left / Total) squared, cut to whole pixels:
  // 8 x 0.99 x 0.99 = 7.84, so 7.
  EXPECT_EQ(list->GetScrollPos(), 1000 - 7);
  int ticks = 1;
  while (list->Glide().Left() > 0 && ticks < 1000) {
    Tick(1);
    ++ticks;
  }
  // At Left = 36 the step is 8 x 0.1296 = 1.04 and still moves one pixel; at 35 it is 0.98, cut to
  // 0, and the glide ends on tick 65 without using up the rest.
  EXPECT_EQ(ticks, 65);
  EXPECT_EQ(list->GetScrollPos(), 1000 - 220);
  EXPECT_EQ(list->Glide().Speed(), 0);
}

TEST_F(TransferGlide, ASecondNotchKeepsTheFractionOfTheSpeed) {
  Notch(1);
  Tick(20);
  Notch(1);
  // After 20 ticks Left is 80, so 8 x 0.64 = 5.12 remains and the new notch adds 8.
  EXPECT_NEAR(list->Glide().Speed(), 13.12, 1e-9);
  EXPECT_EQ(list->Glide().Total(), 150);
  int step = 0;
  for (int i = 0; i < 6; ++i) {
    const int before = list->GetScrollPos();
    Tick(1);
    step = before - list->GetScrollPos();
  }
  // The sixth tick is the first to tell the fraction apart: at 144 of 150 the factor is 0.9216,
  // and 13.12 gives 12.09 while a speed cut to 13 would give 11.98, thus 11.
  EXPECT_EQ(step, 12);
}

TEST_F(TransferGlide, ReversingAddsTheExtraFour) {
  Notch(1);
  Tick(50);  // R = 50: residual 8 x 0.25 = 2
  Notch(-1);
  // What is left of the old glide counts against the new direction: 2 - 8 - 4 = -10, and the
  // negative speed makes the position grow.
  EXPECT_NEAR(list->Glide().Speed(), 2 - 8 - 4, 1e-9);
  EXPECT_EQ(list->Glide().Total(), 150);
  const int before = list->GetScrollPos();
  Tick(1);
  EXPECT_GT(list->GetScrollPos(), before);  // now downwards
}

}  // namespace

// The keyed controls in a real window under Xvfb: a session list (a stuck
// row, a badge of " 99+ "), an organisation tree (an open and a closed
// department) and a file-transfer row at 500, checked by structure on a saved
// screenshot; and a real double click on a closed department, which the
// press and the double click toggle twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/support/screenshot_check.h"
#include "tests/view/org_items.h"
#include "view/custom_controls.h"
#include "view/file_transfer_list_ui.h"
#include "view/im_list_ui.h"
#include "view/im_tree_ui.h"
#include "view/xml_wnd.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using namespace orv::winclient::ui::view;
using orv::testing::ScreenshotCheck;
using pui::testing::GtkFixture;

// Puts the three custom controls side by side in one window, fills each with fixed data and judges
// them from outside: by pixels, by the texts of the last frame and by their answer to real input.
// The view builds the controls from the class names in the XML. The fixture writes that XML,
// creates the window, fetches the controls by name, fills them and waits until the window is
// mapped, so a test body starts with a filled, visible window. The control pointers lead into the
// window's tree and are of use only until DestroyWindow.
class ControlsView : public CXMLWnd {
 public:
  ControlsView() : CXMLWnd("Controls.xml") {}
  std::string GetWindowClassName() const override { return kViewWindowName; }

 protected:
  pui::Control* CreateControl(const std::string& cls) override {
    if (ClassIs(cls, "DownloadList")) return new CFileTransferListUI;
    return CreateCustomControl(cls, {"CIMList", "CIMTree"});
  }
  void OnFinalMessage(platform::WindowHandle) override {}  // the test owns it
};

using orv::testing::OrgNode;

struct ControlsWindow : GtkFixture {
  std::unique_ptr<ControlsView> view;
  CIMListUI* list = nullptr;
  CIMTreeUI* tree = nullptr;
  CFileTransferListUI* files = nullptr;

  void SetUp() override {
    GtkFixture::SetUp();
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Write("Controls.xml",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?><Window size=\"660,300\"><Include source=\"Fonts.xml\"/>"
          "<HorizontalLayout bkcolor=\"#FFFFFFFF\"><CIMList name=\"list\" width=\"240\"/>"
          "<CIMTree name=\"tree\" width=\"180\"/><DownloadList name=\"files\"/></HorizontalLayout></Window>");
    view = std::make_unique<ControlsView>();
    // The rectangle has no extent and gives just the position 80,80; the size is the 660 x 300 of
    // the XML.
    ASSERT_NE(view->Create(0, kViewWindowName, pui::WindowStyle::kPopup, pui::Rect{80, 80, 80, 80}), 0u);
    pui::PaintManager& pm = view->GetPaintManager();
    list = view->Find<CIMListUI>("list");
    tree = view->Find<CIMTreeUI>("tree");
    files = view->Find<CFileTransferListUI>("files");
    ASSERT_TRUE(list && tree && files);
    (void)pm;

    CRecentSessionItem stuck;
    stuck.key = L"2_100";
    stuck.title = L"项目群";
    stuck.preview = L"明天见";
    stuck.time_text = L"10:30";
    stuck.time = 100;
    stuck.unread = 120;
    stuck.stay_on_top = 1;
    stuck.icons = {L"headicon/default.png"};
    // A copy of the stuck row, so the two differ only in key, title, unread count, stay-on-top
    // mark and time; this one is the newer, 200 against 100.
    CRecentSessionItem plain = stuck;
    plain.key = L"1_7";
    plain.title = L"张三";
    plain.unread = 0;
    plain.stay_on_top = 0;
    plain.time = 200;
    list->UpdateItems({plain, stuck}, false);

    tree->SetNodeFont(4);
    // The last argument opens department 1. Department 3 goes without it and stays closed, so
    // person 4 is in the tree but has no visible row.
    tree->UpdateNodes({OrgNode(L"1", ORG_NODE_DEPARTMENT, L"研发部", L"", 1), OrgNode(L"2", ORG_NODE_PERSON, L"李四", L"1"),
                       OrgNode(L"3", ORG_NODE_DEPARTMENT, L"市场部", L""), OrgNode(L"4", ORG_NODE_PERSON, L"王五", L"3")},
                      false);

    FileTransferListItem row;
    row.task_id = L"t1";
    row.icon = L"headicon/default.png";
    row.direction_icon = L"status/leave.png";
    row.title = L"报告.pdf";
    row.status = L"正在接收";
    row.progress = 0.5;
    files->AddRow(row);

    view->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(view->GetHWND())); }, 30000));
  }
  void TearDown() override {
    // A fatal failure in SetUp skips the test body but still runs TearDown, possibly before the
    // view was made.
    if (view) view->DestroyWindow();
    // The window's last events are handled while the view object still exists; it is freed only
    // afterwards.
    pui::Settle(pui::testing::ScaledMs(2000));
    view.reset();
    GtkFixture::TearDown();
  }
};

// The largest difference of the three colour channels, ignoring the top byte: 0x102030 and
// 0x132830 differ by 3, 8 and 0, which gives 8. The casts to int keep a negative difference from
// wrapping round.
uint32_t Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return static_cast<uint32_t>(d);
}

TEST_F(ControlsWindow, TheControlsDrawTheirPartsWithoutUnknownGlyphs) {
  std::vector<pui::gtk::FrameText> frame;
  std::string path;
  // A frame without texts means that nothing has been painted yet, so a repaint is forced and the
  // shot taken again, eight times at most.
  for (int attempt = 0; attempt < 8 && frame.empty(); ++attempt) {
    view->GetPaintManager().GetRoot()->NeedUpdate();
    pui::CurrentBackend().Invalidate(view->GetHWND());
    path = Shot(*view, "keyed_controls");
    frame = pui::gtk::LastFrameTexts(view->GetHWND());
  }
  ScreenshotCheck shot(path);
  ASSERT_TRUE(shot.loaded());
  // The 120 unread messages have to appear as " 99+ ". Person 4's name is left out because its
  // department is closed.
  for (const char* text : {" 99+ ", "项目群", "张三", "研发部", "李四", "市场部", "报告.pdf"}) {
    bool drawn = false;
    for (const auto& t : frame)
      if (t.text == text) {
        drawn = true;
        EXPECT_EQ(t.unknown_glyphs, 0) << text;
      }
    EXPECT_TRUE(drawn) << text;
  }
  EXPECT_EQ(tree->FindNode(L"4")->GetRow()->IsVisible(), false);

  // The badge's rectangle shows the pill: mostly not the row's white.
  const pui::Rect badge = list->FindItem(L"2_100")->GetUnreadLabel()->GetPos();
  ASSERT_GT(badge.Width(), 14);
  EXPECT_GT(shot.InkCount(badge, 0xFFFFFF), badge.Width() * badge.Height() / 2);

  // A glyph where an expand button shows.
  for (const wchar_t* dept : {L"1", L"3"}) {
    const pui::Rect glyph = tree->FindNode(dept)->GetRow()->GetExpandButton()->GetPos();
    EXPECT_EQ(glyph.Width(), 16);
    EXPECT_GT(shot.InkCount(glyph, 0xFFFFFF), 4) << "department " << (dept[0] == L'1' ? "open" : "closed");
  }

  // The bar's foreground covers about half of it.
  const pui::Rect bar = files->FindRow(L"t1")->GetProgress()->GetPos();
  ASSERT_GT(bar.Width(), 40);
  const int y = (bar.top + bar.bottom) / 2;
  // A quarter and three quarters of the width lie well clear of the edge expected at one half, so
  // each sample is a pure colour of its side.
  const uint32_t fore = shot.At(bar.left + bar.Width() / 4, y);
  const uint32_t back = shot.At(bar.left + bar.Width() * 3 / 4, y);
  // The count below means something only if the two colours can be told apart.
  EXPECT_GT(Distance(fore, back), 40u) << std::hex << fore << " " << back;
  int covered = 0;
  // Each pixel of the line goes to the nearer colour, a tie to the background. For a bar 200 wide,
  // 80 to 120 covered pixels pass.
  for (int x = bar.left; x < bar.right; ++x) covered += Distance(shot.At(x, y), fore) < Distance(shot.At(x, y), back);
  EXPECT_NEAR(static_cast<double>(covered) / bar.Width(), 0.5, 0.1);
}

TEST_F(ControlsWindow, ARealDoubleClickOnAClosedDepartmentLeavesItClosed) {
  DuiLib::CTreeNode* row = tree->FindNode(L"3")->GetRow();
  ASSERT_FALSE(row->IsExpanded());
  view->GetPaintManager().UpdateLayoutIfNeeded();
  const pui::Rect r = row->GetPos();
  // Control positions count from the window's corner, while the pointer needs screen positions, so
  // the window's own place is added.
  const pui::Rect w = XRect(*view);
  input->DoubleClick(w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2);
  // Settled once the double click has been seen.
  ASSERT_TRUE(WaitFor([&] { return tree->GetCurSel() == tree->IndexOfRow(row); }, 10000));
  // The selection alone does not prove that both toggles have run, so the row is read only after
  // the remaining events are through.
  pui::Settle(pui::testing::ScaledMs(2000));
  EXPECT_FALSE(row->IsExpanded());
}

}  // namespace

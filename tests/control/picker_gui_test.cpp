// The member picker with real windows under Xvfb and openbox: opened from
// the signed-in panel it shows the organisation (screenshot ink on a
// person's row), and a real double click (XTest) on that row chooses the
// person into the chosen list, drawn with its mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ov_org_tree_manager.h"
#include "control/ov_sel_person_wnd.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/control/main_panel_window.h"
#include "tests/support/screenshot_check.h"
#include "view/im_group_list_ui.h"
#include "view/im_tree_ui.h"
#include "view/sel_person_wnd.h"
#include "view/tree_ui.h"

namespace {

namespace pui = platform::ui;
using main_panel_test::MainPanelWindow;
using orv::testing::ScreenshotCheck;
using orv::winclient::ui::ctrl::COvOrgTreeManager;
using orv::winclient::ui::ctrl::COvSelPersonWnd;
using orv::winclient::ui::view::CIMTreeUI;
using orv::winclient::ui::view::CSelPersonWnd;

// Passes if the person's row is drawn, can be hit by a double click at its screen position, and
// shows up in the chosen list. Each step feeds the next: the node found by key gives the label to
// check for ink and the row to click.
TEST_F(MainPanelWindow, ThePickerFromThePanelShowsTheTreeAndAChosenPersonInItsList) {
  panel->StartInit(true);
  panel->WaitInit(pui::testing::ScaledMs(30000));
  // The return of WaitInit is not taken as proof of a filled tree, so more than five nodes must
  // exist before the picker is opened.
  ASSERT_TRUE(WaitFor([&] { return Find<CIMTreeUI>("imtree_organization")->NodeCount() > 5u; },
                      pui::testing::ScaledMs(20000)));
  panel->OnCreateGroup();
  const platform::WindowHandle h = panel->PickerWindow();
  // One handle leads to two objects: the controller here, and further down the view through
  // pui::Window. Both are needed, the controller for events and the view for its controls.
  COvSelPersonWnd* picker = COvSelPersonWnd::FromHandle(h);
  ASSERT_NE(picker, nullptr);
  picker->WaitInit(pui::testing::ScaledMs(30000));
  auto* v = dynamic_cast<CSelPersonWnd*>(pui::Window::FromHandle(h));
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(h)); }, 30000));
  EXPECT_EQ(v->Find("lb_title")->GetText(), "创建多人会话");

  // 张三's first node, its departments opened.
  std::vector<OrgNodeItem> nodes;
  COvOrgTreeManager::GetInstance().CollectAllItems(nodes);
  std::wstring key;
  // One person can have several nodes, so the id alone does not name a row. The empty-key test
  // keeps the first match, and its node_index is what the view's tree is searched by.
  for (const OrgNodeItem& n : nodes)
    if (n.type == ORG_NODE_PERSON && n.id == L"1002" && key.empty()) key = n.node_index;
  auto* tree = v->Find<CIMTreeUI>("imtree_organization");
  ASSERT_NE(tree, nullptr);
  orv::winclient::ui::view::CIMTreeNode* node = tree->FindNode(key);
  ASSERT_NE(node, nullptr);
  // A row below a closed parent has no place on the screen to photograph or click, so each
  // ancestor up to the root is opened.
  for (DuiLib::CTreeNode* up = node->GetRow()->GetParentNode(); up; up = up->GetParentNode()) tree->SetExpanded(up, true);

  // A whole frame once the wanted texts are drawn.
  auto shot_with = [&](const std::vector<std::string>& wanted, const std::string& name) {
    std::string path;
    for (int attempt = 0; attempt < 8; ++attempt) {
      v->GetPaintManager().GetRoot()->NeedUpdate();
      pui::CurrentBackend().Invalidate(h);
      path = Shot(*v, name);
      size_t found = 0;
      for (const std::string& w : wanted) {
        int count = 0;
        for (const auto& t : pui::gtk::LastFrameTexts(h)) count += t.text.find(w) != std::string::npos ? 1 : 0;
        // Counts wanted texts, not drawings: a text drawn three times still adds one, so with two
        // wanted texts the loop stops at exactly 2. After eight attempts the last picture is
        // returned anyway, and the ink checks decide.
        found += count > 0 ? 1 : 0;
      }
      if (found == wanted.size()) break;
    }
    return path;
  };
  ScreenshotCheck tree_shot(shot_with({"Acme Full", "张三"}, "picker_tree"));
  ASSERT_TRUE(tree_shot.loaded());
  EXPECT_GT(tree_shot.InkCount(node->GetTextLabel()->GetPos(), 0xFFFFFF), 10) << "the person's row";

  const pui::Rect x = XRect(*v);
  const pui::Rect row = node->GetRow()->GetPos();
  // Row positions are relative to the window, while XTest needs screen positions. With the window
  // at 100 and a row from 20 to 220, the click goes to 100 + 120 = 220.
  input->DoubleClick(x.left + (row.left + row.right) / 2, x.top + (row.top + row.bottom) / 2);
  ASSERT_TRUE(WaitFor([&] { return v->IsChosen(L"1002"); }, pui::testing::ScaledMs(10000)));
  auto* list = v->Find<orv::winclient::ui::view::CIMGroupListUI>("im_group_list");
  ASSERT_NE(list, nullptr);
  // Two rows after one double click: one was there already, and the person just chosen is at index
  // 1.
  ASSERT_EQ(list->GetCount(), 2);
  ScreenshotCheck chosen(shot_with({"张三  \u2714"}, "picker_chosen"));
  ASSERT_TRUE(chosen.loaded());
  EXPECT_GT(chosen.InkCount(list->GetItemAt(1)->GetPos(), 0xFFFFFF), 10) << "the chosen row";
  COvUIEvent close(L"btn_close", nullptr);
  EXPECT_EQ(picker->EventHandler(close), 0);
  EXPECT_TRUE(WaitFor([&] { return COvSelPersonWnd::LiveCount() == 0; }, pui::testing::ScaledMs(10000)));
}

}  // namespace

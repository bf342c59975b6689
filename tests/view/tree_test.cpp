// The tree on a flat list and the organisation tree: where rows go, which
// rows a collapsed node hides (and keeps hidden), toggling by the mouse,
// and the keyed nodes of the organisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "tests/view/control_harness.h"
#include "tests/view/org_items.h"
#include "view/im_tree_ui.h"
#include "view/tree_ui.h"

namespace {

namespace pui = platform::ui;
using DuiLib::CTreeNode;
using DuiLib::CTreeUI;
using namespace orv::winclient::ui::view;

// A raw label 24 high that nothing here deletes: the tests pass it straight to AddNode, whose row
// takes over that height.
pui::Control* Content(const std::string& name) {
  auto* c = new pui::Label;
  c->SetText(name);
  c->SetFixedHeight(24);
  return c;
}

// The harness SetUp runs first because Attach and the paint manager pm that the tests drive come
// from it.
struct Tree : orv::testing::ControlHarness {
  CTreeUI* tree = nullptr;
  void SetUp() override {
    ControlHarness::SetUp();
    tree = Attach(new CTreeUI);
  }
  // The rows' texts in list order.
  std::vector<std::string> Order() const {
    std::vector<std::string> t;
    // The casts are unchecked, so this relies on each item in the list being a CTreeNode. Add
    // keeps that true by refusing other controls, as a later test checks.
    for (int i = 0; i < tree->GetCount(); ++i) t.push_back(static_cast<CTreeNode*>(tree->GetItemAt(i))->GetContent()->GetText());
    return t;
  }
};

// The list is flat, so a child goes behind the whole subtree of the sibling before it: a2 lands
// after a1x, not right after a1.
TEST_F(Tree, RowsGoAfterTheirParentsLastDescendantOrBeforeASibling) {
  CTreeNode* a = tree->AddNode(Content("a"));
  CTreeNode* b = tree->AddNode(Content("b"));
  CTreeNode* a1 = tree->AddNode(Content("a1"), a);
  tree->AddNode(Content("a1x"), a1);
  tree->AddNode(Content("a2"), a);
  CTreeNode* b1 = tree->AddNode(Content("b1"), b);
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "a1", "a1x", "a2", "b", "b1"}));
  // A sibling of another parent: after the given parent's last descendant.
  tree->AddNode(Content("a3"), a, b1);
  // A sibling under the same parent puts the new row directly before it, so a0 precedes a1 both in
  // the list and among the children of a.
  tree->AddNode(Content("a0"), a, a1);
  // A null parent means the top level, and the sibling then works in the same way there.
  tree->AddNode(Content("top"), nullptr, a);
  EXPECT_EQ(Order(), (std::vector<std::string>{"top", "a", "a0", "a1", "a1x", "a2", "a3", "b", "b1"}));
  EXPECT_EQ(a->GetChildren().front()->GetContent()->GetText(), "a0");
  // Levels count from the root at -1, so a is at 0 and a1 at 1.
  EXPECT_EQ(a1->GetLevel(), 1);
  EXPECT_EQ(a->GetLastDescendant()->GetContent()->GetText(), "a3");
  // Descendants of every depth count: a0, a1, a1x, a2 and a3.
  EXPECT_EQ(a->GetDescendantCount(), 5);
  EXPECT_EQ(a1->GetName(), "tree_node_element");
  EXPECT_EQ(a1->GetTag(), reinterpret_cast<uintptr_t>(a1));
  EXPECT_EQ(a1->GetFixedHeight(), 24);
  EXPECT_EQ(a1->GetExpandButton()->GetName(), "node_expand_btn");
  EXPECT_EQ(a1->GetExpandButton()->GetPadding().top, 4);

  // Removing a row takes its subtree along: of nine rows, a and its five descendants go and three
  // stay.
  EXPECT_TRUE(tree->RemoveNode(a));
  EXPECT_EQ(Order(), (std::vector<std::string>{"top", "b", "b1"}));
  EXPECT_FALSE(tree->RemoveNode(nullptr));
  // The root is a node without a row of its own. It cannot be removed, and its descendant count
  // equals the rows in the list.
  EXPECT_FALSE(tree->RemoveNode(tree->GetRoot()));
  EXPECT_EQ(tree->GetRoot()->GetDescendantCount(), 3);
}

TEST_F(Tree, ACollapsedRowHidesItsDescendantsWhichTakeNoRoom) {
  CTreeNode* dept = tree->AddNode(Content("dept"));
  CTreeNode* sub = tree->AddNode(Content("sub"), dept);
  CTreeNode* person = tree->AddNode(Content("person"), sub);
  CTreeNode* next = tree->AddNode(Content("next"));
  // Nodes start collapsed, so a row added below one is hidden from the start, while top-level rows
  // show.
  EXPECT_FALSE(sub->IsVisible());
  EXPECT_FALSE(person->IsVisible());
  pm.UpdateLayoutIfNeeded();
  // The hidden sub and person lie between these two rows in the list. Equal edges prove they take
  // no height, which can be read only after the layout update above.
  EXPECT_EQ(next->GetPos().top, dept->GetPos().bottom);

  tree->SetExpanded(dept, true);
  EXPECT_TRUE(sub->IsVisible());
  EXPECT_FALSE(person->IsVisible());  // its own parent is still closed
  // The glyph follows the state: an open node shows the second image file, and closing it below
  // brings other state images back.
  EXPECT_EQ(dept->GetExpandButton()->GetStateImage(pui::Button::kNormal).file, "treeview_b.png");
  tree->SetExpanded(dept, false);
  EXPECT_FALSE(sub->IsVisible());
  EXPECT_EQ(dept->GetExpandButton()->GetStateImage(pui::Button::kHot).source, (pui::Rect{16, 0, 32, 16}));

  // A row inside a closed parent opens the parent too.
  tree->SetExpanded(sub, true);
  // Opening sub while dept is closed opens dept as well, since otherwise sub would be expanded but
  // still out of sight.
  EXPECT_TRUE(dept->IsExpanded());
  EXPECT_TRUE(sub->IsVisible());
  EXPECT_TRUE(person->IsVisible());

  // The tree's own visibility does not reach its rows.
  tree->SetExpanded(dept, false);
  // Both visibility flags of the tree are switched off and on. If they were passed on to the rows,
  // sub would come back although dept is closed.
  tree->SetVisible(false);
  tree->SetVisible(true);
  tree->SetInternVisible(false);
  tree->SetInternVisible(true);
  EXPECT_FALSE(sub->IsVisible());
  EXPECT_TRUE(dept->IsVisible());
}

// The expanded state of the parent, not the visibility of the tree at that moment, must decide
// whether a new row shows.
TEST_F(Tree, RowsAddedToAHiddenTreeFollowTheirParents) {
  tree->SetVisible(false);
  CTreeNode* open = tree->AddNode(Content("open"));
  tree->SetExpanded(open, true);  // no button yet: nothing
  EXPECT_FALSE(open->IsExpanded());
  // With its first child the node can be opened, so the same SetExpanded call that did nothing
  // before now works.
  CTreeNode* child = tree->AddNode(Content("child"), open);
  tree->SetExpanded(open, true);
  // Added to a parent that is already open, this row must show without another SetExpanded.
  CTreeNode* late = tree->AddNode(Content("late"), open);
  tree->SetVisible(true);
  EXPECT_TRUE(open->IsVisible());
  EXPECT_TRUE(child->IsVisible());
  EXPECT_TRUE(late->IsVisible());
}

TEST_F(Tree, APressAndADoubleClickToggleTwice) {
  CTreeNode* dept = tree->AddNode(Content("dept"));
  tree->AddNode(Content("child"), dept);
  pm.UpdateLayoutIfNeeded();
  // Rows are 24 high, so y 12 is the middle of the first one.
  pm.InjectButtonDown(100, 12);
  EXPECT_TRUE(dept->IsExpanded());
  pm.InjectButtonUp(100, 12);
  // The press has opened the node and the double click toggles it once more, so it ends closed.
  pm.InjectDoubleClick(100, 12);
  EXPECT_FALSE(dept->IsExpanded());
  EXPECT_EQ(tree->GetCurSel(), 0);
  pui::Label label;  // refused: stays the caller's
  pui::ListContainerElement row;
  // Both controls live on the stack, so a tree that took them over would later free memory it does
  // not own. The count stays at dept and child.
  EXPECT_FALSE(tree->Add(&label));
  EXPECT_FALSE(tree->Add(&row));
  EXPECT_EQ(tree->GetCount(), 2);
}

TEST_F(Tree, TheWheelGlidesAsTheSessionListDoes) {
  // Forty rows of 24 make 960 units of content, enough to leave something to scroll.
  for (int i = 0; i < 40; ++i) tree->AddNode(Content(std::to_string(i)));
  pm.UpdateLayoutIfNeeded();
  // Starting at 100 leaves room to scroll up; the glide then brings the position down by 19 to 81.
  tree->SetScrollPos(100);
  pm.InjectWheel(100, 100, 1);
  EXPECT_EQ(tree->Glide().Total(), 10);
  Tick(10);
  EXPECT_EQ(tree->GetScrollPos(), 81);
}

using orv::testing::OrgNode;

struct OrgTree : orv::testing::ControlHarness {
  CIMTreeUI* tree = nullptr;
  void SetUp() override {
    ControlHarness::SetUp();
    tree = Attach(new CIMTreeUI);
  }
  // The row carries the visibility, not the node inside it. An unknown key also gives false, so a
  // negative check alone does not prove that the node exists.
  bool Shown(const std::wstring& key) const {
    CIMTreeNode* n = tree->FindNode(key);
    return n && n->GetRow()->IsVisible();
  }
};

TEST_F(OrgTree, KeysParentsAndSiblings) {
  EXPECT_TRUE(tree->AddNode(L"1", 1, L"公司", L"", L"", L"", L"", true));
  // A key already in use, an unknown parent and an unknown sibling are each refused. A refused
  // call leaves no trace, so key 2 is still free for the later add.
  EXPECT_FALSE(tree->AddNode(L"1", 1, L"again", L"", L"", L"", L"", false));
  EXPECT_FALSE(tree->AddNode(L"2", 2, L"x", L"", L"", L"404", L"", false));
  EXPECT_FALSE(tree->AddNode(L"2", 2, L"x", L"", L"", L"1", L"404", false));
  EXPECT_TRUE(tree->AddNode(L"3", 2, L"张三", L"headicon/default.png", L"status/leave.png", L"1", L"", false));
  // The last key names the sibling to go before, which puts 2 ahead of 3 although it was added
  // later.
  EXPECT_TRUE(tree->AddNode(L"2", 2, L"李四", L"", L"", L"1", L"3", false));
  EXPECT_EQ(tree->NodeCount(), 3u);
  std::vector<std::wstring> order;
  for (int i = 0; i < tree->GetCount(); ++i)
    order.push_back(static_cast<CIMTreeNode*>(static_cast<CTreeNode*>(tree->GetItemAt(i))->GetContent())->GetKey());
  EXPECT_EQ(order, (std::vector<std::wstring>{L"1", L"2", L"3"}));

  CIMTreeNode* person = tree->FindNode(L"3");
  EXPECT_EQ(person->GetName(), "im_tree_node_element");
  EXPECT_EQ(person->GetFixedHeight(), 24);
  EXPECT_EQ(person->GetTextLabel()->GetText(), "张三");
  EXPECT_EQ(person->GetTextLabel()->GetTextColor(), 0xFF363636u);
  EXPECT_EQ(person->GetMainIcon()->GetBkImage().file, "headicon/default.png");
  EXPECT_EQ(person->GetMiniIcon()->GetBkImage().file, "status/leave.png");
  EXPECT_TRUE(person->GetMainIcon()->IsOwnVisible());
  // Node 1 was added with an empty image path, and its icon is hidden.
  EXPECT_FALSE(tree->FindNode(L"1")->GetMainIcon()->IsOwnVisible());
  EXPECT_FALSE(tree->UpdateNode(L"404", 2, L"", L"", L""));
  // Empty image paths in an update leave the icon as it was; only the text changes.
  EXPECT_TRUE(tree->UpdateNode(L"3", 2, L"张三丰", L"", L""));
  EXPECT_EQ(person->GetTextLabel()->GetText(), "张三丰");
  EXPECT_EQ(person->GetMainIcon()->GetBkImage().file, "headicon/default.png");
}

TEST_F(OrgTree, PersonsHaveNoGlyphAndDepartmentsAlwaysHaveOne) {
  // Neither node has children. The plain tree gives such a node no button, but here the kind of
  // the node decides.
  tree->UpdateNodes({OrgNode(L"1", ORG_NODE_DEPARTMENT, L"空部门"), OrgNode(L"2", ORG_NODE_PERSON, L"Ann")}, false);
  pui::Button* dept = tree->FindNode(L"1")->GetRow()->GetExpandButton();
  pui::Button* person = tree->FindNode(L"2")->GetRow()->GetExpandButton();
  EXPECT_TRUE(dept->IsOwnVisible());
  EXPECT_EQ(dept->GetStateImage(pui::Button::kNormal).file, "treeview_a.png");
  EXPECT_FALSE(person->IsOwnVisible());
  EXPECT_EQ(tree->FindNode(L"2")->GetRow()->GetInset().left, 0);
}

TEST_F(OrgTree, ARemovedDepartmentTakesItsPersonsAndTheirKeys) {
  tree->UpdateNodes({OrgNode(L"1", 1, L"D"), OrgNode(L"1.1", 1, L"E", L"1"), OrgNode(L"7", 2, L"P", L"1.1")}, false);
  OrgNodeItem gone = OrgNode(L"1", 1, L"D");
  // Kind 3 makes the batch entry a removal. The chain 1, 1.1, 7 hangs on the removed key, so all
  // three rows and keys must go.
  gone.change_kind = 3;
  tree->UpdateNodes({gone}, false);
  EXPECT_EQ(tree->GetCount(), 0);
  EXPECT_EQ(tree->NodeCount(), 0u);
  // A key left behind would point to a deleted node. The update fails, and the next line can use
  // the key again for a new top-level row.
  EXPECT_FALSE(tree->UpdateNode(L"7", 2, L"P", L"", L""));
  EXPECT_TRUE(tree->AddOrUpdateNode(OrgNode(L"7", 2, L"P")));
  EXPECT_EQ(tree->GetCount(), 1);
  EXPECT_FALSE(tree->RemoveNode(L"404"));
}

TEST_F(OrgTree, OpenFlagsApplyAfterTheBatch) {
  // Only 1 carries the open flag, so its child 2 shows while 3, below the closed 2, does not.
  tree->UpdateNodes({OrgNode(L"1", 0, L"公司", L"", 1), OrgNode(L"2", 1, L"部门", L"1"), OrgNode(L"3", 2, L"人", L"2")}, false);
  EXPECT_TRUE(Shown(L"2"));
  EXPECT_FALSE(Shown(L"3"));
  OrgNodeItem open = OrgNode(L"2", 1, L"部门", L"1", 1);
  tree->UpdateNodes({open}, false);  // an update keeps the flag the node was added with
  EXPECT_FALSE(Shown(L"3"));
  // Node 4 is flagged open before its child 5 has been added, yet 5 must show once the batch is
  // done.
  tree->UpdateNodes({OrgNode(L"4", 1, L"开着", L"1", 1), OrgNode(L"5", 2, L"人", L"4")}, false);
  EXPECT_TRUE(Shown(L"5"));
}

TEST_F(OrgTree, RemoveAllStartsFromANewRoot) {
  tree->UpdateNodes({OrgNode(L"1", 1, L"D"), OrgNode(L"2", 2, L"P", L"1")}, false);
  CTreeNode* old_root = tree->GetRoot();
  tree->RemoveAll();
  EXPECT_EQ(tree->GetCount(), 0);
  // Root pointers do not survive RemoveAll, so fetch the root again afterwards; the old one is
  // only compared here.
  EXPECT_NE(tree->GetRoot(), old_root);
  EXPECT_EQ(tree->GetRoot()->GetLevel(), -1);
  // A closed root would hide each top-level row, such as the 9 added next.
  EXPECT_TRUE(tree->GetRoot()->IsExpanded());
  EXPECT_TRUE(tree->AddNode(L"9", 2, L"P", L"", L"", L"", L"", false));
  EXPECT_TRUE(Shown(L"9"));
  tree->SetNodeFont(4);
  // With true the batch replaces the content: 9 is gone and only 1 remains. The font set before
  // applies to nodes created afterwards.
  tree->UpdateNodes({OrgNode(L"1", 1, L"D")}, true);
  EXPECT_EQ(tree->NodeCount(), 1u);
  EXPECT_EQ(tree->FindNode(L"1")->GetTextLabel()->GetFont(), 4);
}

}  // namespace

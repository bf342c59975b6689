/*
 * Builds a tree out of flat list rows by keeping two structures in step: the list's row order, and
 * the parent and child pointers inside the rows. AddNode works out a list index from the parent's
 * index and descendant count, inserts the row, then links it and raises the counts up to the root;
 * RemoveRow undoes this from the deepest rows upwards. A press travels from the row's DoEvent
 * through OnRowPressed to SetExpanded, which recomputes the visibility of the rows below. The
 * counts and the list order must agree, since both insertion and expansion treat a subtree as one
 * unbroken index range.
 */
#include "view/tree_ui.h"

#include <algorithm>

#include "platform/ui/paint_manager.h"

namespace DuiLib {

namespace pui = platform::ui;

namespace {

const char* const kCollapsedNormal = "file='treeview_a.png' source='0,0,16,16'";
const char* const kCollapsedHot = "file='treeview_a.png' source='16,0,32,16'";
const char* const kExpandedNormal = "file='treeview_b.png' source='0,0,16,16'";
const char* const kExpandedHot = "file='treeview_b.png' source='16,0,32,16'";

}  // namespace

// ---- CTreeNode

void* CTreeNode::GetInterface(std::string_view name) {
  return name == "CTreeNode" ? this : ListContainerElement::GetInterface(name);
}

CTreeNode* CTreeNode::GetLastDescendant() {
  CTreeNode* node = this;
  while (!node->children_.empty()) node = node->children_.back();
  return node;
}

// Only the pointers change here; the row's level, list position and the descendant counts are
// AddNode's work. A sibling that is not among the children makes the search return the end, so the
// row is appended.
void CTreeNode::AddChild(CTreeNode* row, CTreeNode* sibling) {
  if (!row) return;
  row->parent_node_ = this;
  auto it = sibling ? std::find(children_.begin(), children_.end(), sibling) : children_.end();
  children_.insert(it, row);
}

bool CTreeNode::RemoveChild(CTreeNode* row) {
  // Rows go last first: look from the back.
  auto it = std::find(children_.rbegin(), children_.rend(), row);
  if (it == children_.rend()) return false;
  // A reverse iterator's base() is one element further on, so it has to be advanced first. With
  // children A, B, C and a match on B, it.base() would be C, while std::next(it).base() is B.
  children_.erase(std::next(it).base());
  return true;
}

void CTreeNode::DoEvent(pui::UIEvent& event) {
  if ((event.type == pui::EventType::kButtonDown || event.type == pui::EventType::kDoubleClick) &&
      IsMouseEnabled() && IsEnabled()) {
    if (auto* tree = dynamic_cast<CTreeUI*>(GetOwner())) tree->OnRowPressed(this);
    if (!manager_) return;  // taken out meanwhile
  }
  // The list's handling still runs after the toggle, so one press can both open the row and act on
  // it as a list item.
  ListContainerElement::DoEvent(event);
}

// ---- CTreeUI

CTreeUI::CTreeUI() : glide_(orv::winclient::ui::view::WheelGlide::Rule::kSessionList) {
  ResetRoot();
  SetAttribute("header", "hidden");
}

CTreeUI::~CTreeUI() = default;

void* CTreeUI::GetInterface(std::string_view name) { return name == "Tree" ? this : List::GetInterface(name); }

// Level -1 makes the root's children level 0, and the open flag lets AddNode show them without a
// special level.
void CTreeUI::ResetRoot() {
  root_ = std::make_unique<CTreeNode>();
  root_->level_ = -1;
  root_->expanded_ = true;
}

bool CTreeUI::IsTreeNode(pui::Control* c) { return c && c->GetClass() == "TreeNode"; }

// The remembered index is only a hint: inserting or removing rows above shifts a row without
// updating it. It is therefore checked against the list first, and a full search runs and renews
// it only when another row is found at that place.
int CTreeUI::IndexOfRow(CTreeNode* row) {
  if (!row || row == root_.get()) return -1;
  if (GetItemAt(row->index_hint_) == row) return row->index_hint_;
  row->index_hint_ = GetItemIndex(row);
  return row->index_hint_;
}

CTreeNode* CTreeUI::AddNode(pui::Control* content, CTreeNode* parent, CTreeNode* sibling) {
  if (!parent) parent = root_.get();
  if (!content || (parent != root_.get() && IndexOfRow(parent) < 0)) {
    // Ownership of the content passes to this method on entry, so a parent that is not in the list
    // must not leave it behind.
    delete content;
    return nullptr;
  }
  auto* row = new CTreeNode;
  row->level_ = parent->level_ + 1;
  row->expanded_ = false;
  const int height = content->GetFixedHeight();
  row->SetFixedHeight(height);
  row->SetTag(reinterpret_cast<uintptr_t>(row));
  row->SetName("tree_node_element");
  // The left inset is 1 at level 0, 0 at level 1 and 16 at level 2. ShowExpandButton later
  // replaces it with 16 times the level, so a level 2 row moves to 32 once it gets a child.
  row->SetInset(pui::Rect{row->level_ == 0 ? 1 : (row->level_ - 1) * kIndent, 1, 1, 1});
  auto* line = new pui::HorizontalLayout;
  auto* button = new pui::Button;
  button->SetName("node_expand_btn");
  button->SetFixedWidth(kButtonSize);
  button->SetFixedHeight(kButtonSize);
  // With its mouse input off, the button leaves a press to the row, whose DoEvent does the
  // toggling.
  button->SetMouseEnabled(false);
  button->SetVisible(false);  // until the row has a child
  button->SetTag(reinterpret_cast<uintptr_t>(row));
  // Centres the button vertically: a content height of 24 gives a top padding of (24 - 16) / 2 =
  // 4.
  button->SetPadding(pui::Rect{0, (height - kButtonSize) / 2, 0, 0});
  line->Add(button);
  line->Add(content);
  row->Add(line);
  row->expand_button_ = button;
  row->content_ = content;

  ShowExpandButton(parent, true);
  const bool shown = parent == root_.get() || (parent->expanded_ && parent->IsVisible());

  int index;
  const bool before_sibling = sibling && sibling->parent_node_ == parent && sibling != parent;
  // A parent at index 3 with 4 descendants occupies 3 to 7, so a new last child goes to 3 + 4 + 1
  // = 8. The root works in the same formula through its index of -1: with 5 rows in the tree the
  // result is -1 + 5 + 1 = 5, the end of the list.
  if (parent->children_.empty()) index = IndexOfRow(parent) + 1;
  else if (before_sibling) index = IndexOfRow(sibling);
  else index = IndexOfRow(parent) + parent->descendants_ + 1;
  if (index < 0 || !List::AddAt(row, index)) {
    delete row;
    return nullptr;
  }
  row->index_hint_ = index;
  // Set after the list's own step, which hides rows added to a hidden list.
  row->SetInternVisible(shown);
  // Linking waits until the list has accepted the row, so a refused row can be deleted without
  // leaving a pointer in the parent or a wrong count.
  parent->AddChild(row, before_sibling ? sibling : nullptr);
  for (CTreeNode* n = parent; n; n = n->parent_node_) ++n->descendants_;
  return row;
}

// Children go first, and each call takes just 1 off every ancestor, because the row's own subtree
// is already gone by then. Removing a row with two children lowers its parent's count by 1 three
// times. The hook runs while the row is still in the list but already detached from its parent.
void CTreeUI::RemoveRow(CTreeNode* row) {
  while (!row->children_.empty()) RemoveRow(row->children_.back());
  if (CTreeNode* parent = row->parent_node_) {
    parent->RemoveChild(row);
    for (CTreeNode* n = parent; n; n = n->parent_node_) n->descendants_ -= 1;
  }
  row->parent_node_ = nullptr;
  OnRowRemoved(row);
  // Naming List:: matters: the tree's own RemoveAt is the public entry that leads back into
  // RemoveNode.
  List::RemoveAt(IndexOfRow(row));
}

bool CTreeUI::RemoveNode(CTreeNode* row) {
  if (!row || row == root_.get() || IndexOfRow(row) < 0) return false;
  RemoveRow(row);
  NeedUpdate();
  return true;
}

void CTreeUI::SetGlyphs(CTreeNode* row) {
  pui::Button* b = row->expand_button_;
  b->SetAttribute("normalimage", row->expanded_ ? kExpandedNormal : kCollapsedNormal);
  b->SetAttribute("hotimage", row->expanded_ ? kExpandedHot : kCollapsedHot);
  // Drawn as the background too, so the glyph shows wherever state images are not painted.
  b->SetBkImage(row->expanded_ ? kExpandedNormal : kCollapsedNormal);
}

void CTreeUI::ShowExpandButton(CTreeNode* row, bool show) {
  if (!row || row == root_.get() || !row->expand_button_) return;
  row->expand_button_->SetVisible(show);
  if (show) SetGlyphs(row);
  row->SetInset(pui::Rect{kIndent * row->level_, 1, 1, 1});
  NeedUpdate();
}

void CTreeUI::SetExpanded(CTreeNode* row, bool expand) {
  if (!row || row == root_.get() || row->expanded_ == expand) return;
  // Asks for the button's own flag, so a row that never had a child cannot be toggled.
  if (!row->expand_button_ || !row->expand_button_->IsOwnVisible()) return;
  row->expanded_ = expand;
  // The row's new state is stored before its parent is handled, so the parent's pass over its
  // subtree already sees it. The climb stops at the root or at an ancestor that is already in the
  // wanted state.
  if (!row->IsVisible()) SetExpanded(row->parent_node_, expand);
  SetGlyphs(row);
  if (!row->children_.empty()) {
    const int first = IndexOfRow(row) + 1;
    const int last = first + row->descendants_;  // one past the last descendant
    // List order puts a parent before its children, so the parent's visibility is already settled
    // when a child asks for it. Closing a row hides its children, and they in turn hide theirs,
    // but the expanded flags further down stay untouched; reopening thus brings back the same
    // inner rows.
    for (int i = first; i < last && i < GetCount(); ++i) {
      pui::Control* c = GetItemAt(i);
      if (!IsTreeNode(c)) continue;
      auto* n = static_cast<CTreeNode*>(c);
      n->index_hint_ = i;
      CTreeNode* p = n->parent_node_;
      n->SetInternVisible(p && p->expanded_ && p->IsVisible());
    }
  }
  NeedUpdate();
}

void CTreeUI::OnRowPressed(CTreeNode* row) { SetExpanded(row, !row->IsExpanded()); }

bool CTreeUI::AddAt(pui::Control* child, int index) {
  if (!IsTreeNode(child)) return false;
  return List::AddAt(child, index);
}

bool CTreeUI::RemoveAt(int index) {
  pui::Control* child = GetItemAt(index);
  if (!IsTreeNode(child)) return false;
  auto* row = static_cast<CTreeNode*>(child);
  row->index_hint_ = index;
  // AddNode tags each row with its own address and links it to a parent; such a row must go with
  // its subtree and counts. A row put in directly through AddAt has no parent, so the plain list
  // removal is enough.
  if (row->GetTag() != 0 && row->parent_node_) return RemoveNode(row);
  return List::RemoveAt(index);
}

void CTreeUI::RemoveAll() {
  List::RemoveAll();
  // The children are plain pointers to rows of the list, so they must be dropped along with it.
  // With no children and a count of 0, the next AddNode under the root starts again at index 0.
  root_->children_.clear();
  root_->descendants_ = 0;
}

void CTreeUI::SetVisible(bool visible) {
  if (IsOwnVisible() == visible) return;
  Control::SetVisible(visible);
}

void CTreeUI::SetInternVisible(bool visible) { Control::SetInternVisible(visible); }

void CTreeUI::DoEvent(pui::UIEvent& event) {
  if (glide_.HandleEvent(*this, event)) return;
  List::DoEvent(event);
}

}  // namespace DuiLib

/*
 * Keeps a tree of department and person nodes in step with nodes_, the map from key to node that
 * every lookup goes through. A batch enters at UpdateNodes, which removes, adds or updates one
 * record at a time and expands the flagged nodes in a second pass. A key is entered once its node
 * has a row in the tree, and it is dropped through OnRowRemoved when the row leaves, or by
 * RemoveAll for the whole map.
 */
#include "view/im_tree_ui.h"

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {
constexpr int kNodeHeight = 24;
constexpr int kRemoved = 3;  // the records' change kind of a removed node
}  // namespace

CIMTreeNode::CIMTreeNode(int font)
    : main_icon_(new pui::Container), mini_icon_(new pui::Container), text_(new pui::Label) {
  SetName("im_tree_node_element");
  SetInset(pui::Rect{3, 0, 0, 0});
  SetChildPadding(2);
  main_icon_->SetName("node_main_icon");
  main_icon_->SetFixedWidth(21);
  main_icon_->SetFixedHeight(21);
  main_icon_->SetPadding(pui::Rect{0, 1, 0, 0});
  main_icon_->SetAttribute("borderround", "2,2");
  mini_icon_->SetName("node_mini_icon");
  mini_icon_->SetMouseEnabled(false);
  // The status mark sits in the head image's bottom-right corner.
  mini_icon_->SetFloat(true);
  // Relative to the 21 x 21 main icon, this leaves a 10 x 10 mark.
  mini_icon_->SetFloatPos(pui::Rect{11, 11, 21, 21});
  main_icon_->Add(mini_icon_);
  text_->SetName("node_text");
  text_->SetAttribute("align", "left");
  text_->SetAttribute("textcolor", "#FF363636");
  text_->SetAttribute("textpadding", "3,-1,0,0");
  // A negative font, the default, leaves the label's own font in place.
  if (font >= 0) text_->SetFont(font);
  Add(main_icon_);
  Add(text_);
}

void* CIMTreeNode::GetInterface(std::string_view name) {
  return name == "IMTreeNode" ? this : HorizontalLayout::GetInterface(name);
}

void CIMTreeNode::SetKind(int kind) {
  // An unknown kind changes nothing, so a node keeps the kind, icon visibility and height it had.
  if (kind != kDepartment && kind != kPerson) return;
  kind_ = kind;
  main_icon_->SetVisible(kind == kPerson);
  SetFixedHeight(kNodeHeight);
}

void CIMTreeNode::SetMainIcon(const std::wstring& image) { main_icon_->SetBkImage(platform::WideToUtf8(image)); }

void CIMTreeNode::SetMiniIcon(const std::wstring& image) { mini_icon_->SetBkImage(platform::WideToUtf8(image)); }

void CIMTreeNode::SetNodeText(const std::wstring& text) { text_->SetText(platform::WideToUtf8(text)); }

void* CIMTreeUI::GetInterface(std::string_view name) {
  return name == "IMTree" ? this : CTreeUI::GetInterface(name);
}

CIMTreeNode* CIMTreeUI::FindNode(const std::wstring& key) const { return nodes_.Find(key); }

void CIMTreeUI::ApplyKind(CIMTreeNode* node, int kind) {
  node->SetKind(kind);
  // Asks the node for its kind instead of using the argument, which SetKind may have refused. The
  // node must have its row by now, so AddNode calls this only after SetRow.
  ShowExpandButton(node->GetRow(), node->GetKind() != CIMTreeNode::kPerson);
}

bool CIMTreeUI::AddNode(const std::wstring& key, int kind, const std::wstring& name, const std::wstring& main_icon,
                        const std::wstring& mini_icon, const std::wstring& parent_key,
                        const std::wstring& sibling_key, bool open) {
  if (FindNode(key)) return false;
  CIMTreeNode* parent = parent_key.empty() ? nullptr : FindNode(parent_key);
  CIMTreeNode* sibling = sibling_key.empty() ? nullptr : FindNode(sibling_key);
  // Both keys are checked before a node is made, so a refused call leaves the tree and the map as
  // they were. An empty parent key passes null as the parent.
  if ((!parent_key.empty() && !parent) || (!sibling_key.empty() && !sibling)) return false;
  auto* node = new CIMTreeNode(font_);
  node->SetKey(key);
  node->SetKind(kind);
  if (!name.empty()) node->SetNodeText(name);
  if (!main_icon.empty()) node->SetMainIcon(main_icon);
  if (!mini_icon.empty()) node->SetMiniIcon(mini_icon);
  // Only noted here; UpdateNodes does the opening once the whole batch is in.
  node->SetOpensAfterUpdate(open);
  // The tree takes the node in every case.
  DuiLib::CTreeNode* row = CTreeUI::AddNode(node, parent ? parent->GetRow() : nullptr,
                                            sibling ? sibling->GetRow() : nullptr);
  // No delete here, as the tree has taken the node even on failure, and no key has been entered
  // for it.
  if (!row) return false;
  node->SetRow(row);
  ApplyKind(node, kind);
  nodes_.Put(key, node);
  return true;
}

bool CIMTreeUI::UpdateNode(const std::wstring& key, int kind, const std::wstring& name,
                           const std::wstring& main_icon, const std::wstring& mini_icon) {
  CIMTreeNode* node = FindNode(key);
  if (!node) return false;
  ApplyKind(node, kind);
  // Empty texts keep what the node shows, so an update cannot blank a name or an icon.
  if (!name.empty()) node->SetNodeText(name);
  if (!main_icon.empty()) node->SetMainIcon(main_icon);
  if (!mini_icon.empty()) node->SetMiniIcon(mini_icon);
  return true;
}

namespace {
int KindOf(const OrgNodeItem& item) {
  return item.type == ORG_NODE_PERSON ? CIMTreeNode::kPerson : CIMTreeNode::kDepartment;
}
}  // namespace

// For a known key only kind, name and icons are applied: the node stays under its parent, and the
// open flag remains as set when it was added. For a new one, a nonzero company_flag makes it open
// after the update.
bool CIMTreeUI::AddOrUpdateNode(const OrgNodeItem& item) {
  if (FindNode(item.node_index))
    return UpdateNode(item.node_index, KindOf(item), item.name, item.icon, item.badge);
  return AddNode(item.node_index, KindOf(item), item.name, item.icon, item.badge, item.parent_index,
                 item.sibling_index, item.company_flag != 0);
}

void CIMTreeUI::OnRowRemoved(DuiLib::CTreeNode* row) {
  pui::Control* content = row->GetContent();
  // GetInterface returns the CIMTreeNode pointer as void*, so the cast must name exactly that
  // type. Rows with no content or with other content have no key to drop.
  auto* node = content ? static_cast<CIMTreeNode*>(content->GetInterface("IMTreeNode")) : nullptr;
  if (node) nodes_.Forget(node->GetKey(), node);
}

bool CIMTreeUI::RemoveNode(const std::wstring& key) {
  CIMTreeNode* node = FindNode(key);
  // The map is not touched here; the keys go through OnRowRemoved as the rows leave.
  return node && CTreeUI::RemoveNode(node->GetRow());
}

void CIMTreeUI::RemoveAll() {
  // The keys go first, so that FindNode cannot return a node while the tree is being emptied.
  nodes_.Clear();
  CTreeUI::RemoveAll();
  ResetRoot();
}

// Order matters: a parent or sibling must be in the tree already or come earlier in the batch. If
// a child's record precedes its new parent's, AddNode refuses the child and the batch goes on
// without it.
void CIMTreeUI::UpdateNodes(const std::vector<OrgNodeItem>& items, bool clear) {
  if (clear) RemoveAll();
  for (const OrgNodeItem& item : items) {
    if (item.change_kind == kRemoved) RemoveNode(item.node_index);
    else AddOrUpdateNode(item);
  }
  for (const OrgNodeItem& item : items) {
    if (item.change_kind == kRemoved) continue;
    // Looked up afresh, because a record may have been refused, or its node removed by a later
    // record of the same batch.
    CIMTreeNode* node = FindNode(item.node_index);
    if (node && node->OpensAfterUpdate()) SetExpanded(node->GetRow(), true);
  }
}

}  // namespace orv::winclient::ui::view

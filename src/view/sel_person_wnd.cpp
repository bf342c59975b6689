/*
 * Keeps a choice of persons in step between an organisation tree and a member list. SetOrgNodes
 * builds two maps, node key to person and person to node keys, because one person can appear under
 * several departments. An activation in either control is turned into a person id, and ChooseByKey
 * then passes each of that person's nodes to SetPersonChosen, which updates the mark, the list row
 * and chosen_ together. The nodes must be loaded before SetSelectedPersons, since a person without
 * a node cannot be chosen. Confirm sends what was added to the presets.
 */
#include "view/sel_person_wnd.h"

#include <memory>

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "view/custom_controls.h"
#include "view/im_group_list_ui.h"
#include "view/im_tree_ui.h"

namespace orv::winclient::ui::view {

namespace {

// The size test comes first because a text shorter than the mark would make the start position
// wrap around.
bool EndsWithMark(const std::wstring& text) {
  const std::wstring mark(kChosenMark);
  return text.size() >= mark.size() && text.compare(text.size() - mark.size(), mark.size(), mark) == 0;
}

std::wstring NodeText(CIMTreeNode* node) {
  return node->GetTextLabel() ? platform::Utf8ToWide(node->GetTextLabel()->GetText()) : std::wstring();
}

}  // namespace

CSelPersonWnd::CSelPersonWnd() : CXMLWnd("SelPersonWnd.xml") {
  RouteNotify("itemactivate", [this](pui::Notify& n) { OnItemActivate(n); });
}

CSelPersonWnd::~CSelPersonWnd() = default;

pui::Control* CSelPersonWnd::CreateControl(const std::string& class_name) {
  return CreateCustomControl(class_name, {"CIMGroupList", "CIMTree"});
}

void CSelPersonWnd::InitWindow() {
  // No icon and no window text: the chooser is a child dialog of its opener.
  tree_ = Find<CIMTreeUI>("imtree_organization");
  list_ = Find<CIMGroupListUI>("im_group_list");
  Find<pui::Label>("lb_title");
  Find<pui::Button>("btn_confirm");
  if (tree_) tree_->SetNodeFont(kSelPersonFont);
  if (list_) list_->SetItemFont(kSelPersonFont);
}

// Updates both maps item by item, then passes the same items to the tree. Without clear, the items
// are changes on top of what is already held.
bool CSelPersonWnd::SetOrgNodes(const std::vector<OrgNodeItem>& items, bool clear) {
  if (!tree_) return false;
  if (clear) {
    persons_.clear();
    nodes_of_.clear();
  }
  constexpr int kRemoved = 3;  // the records' change kind of a removed node
  // A whole organisation comes at once: one lookup per node, no rehashing.
  persons_.reserve(persons_.size() + items.size());
  nodes_of_.reserve(nodes_of_.size() + items.size());
  for (const OrgNodeItem& item : items) {
    // Departments and removed nodes must not stay linked to a person, so an old entry under this
    // key is dropped from both maps. A key that was not known needs no work.
    if (item.type != ORG_NODE_PERSON || item.change_kind == kRemoved) {
      auto old = persons_.find(item.node_index);
      if (old == persons_.end()) continue;
      ForgetNode(old->second, item.node_index);
      persons_.erase(old);
      continue;
    }
    auto [entry, added] = persons_.try_emplace(item.node_index, item.id);
    if (!added) {
      if (entry->second == item.id) continue;  // the same person's node again
      // The key now belongs to someone else: unlink it from the former person, or choosing them
      // would mark this node too.
      ForgetNode(entry->second, item.node_index);
      entry->second = item.id;
    }
    nodes_of_[item.id].insert(item.node_index);
  }
  tree_->UpdateNodes(items, clear);
  return true;
}

// May leave an empty key set behind; ChooseByKey then simply has nothing to walk.
void CSelPersonWnd::ForgetNode(const std::wstring& person_id, const std::wstring& node_key) {
  auto it = nodes_of_.find(person_id);
  if (it != nodes_of_.end()) it->second.erase(node_key);
}

void CSelPersonWnd::SetMembers(const std::vector<UserInfoItem>& members, bool clear) {
  if (!list_) return;
  if (clear) list_->RemoveAllItems();
  // Rows added here go to the list only; chosen_ and preset_ do not change.
  for (const UserInfoItem& m : members) list_->AddItem(std::to_wstring(m.uid), m.head_icon.small, m.name);
}

void CSelPersonWnd::SetSelectedPersons(const std::vector<std::wstring>& person_ids) {
  if (!tree_ || !list_) return;
  list_->RemoveAllItems();
  preset_.clear();
  // The list shows the choice: what it no longer shows is no longer chosen.
  chosen_.clear();
  for (const std::wstring& id : person_ids) {
    // Choosing does nothing for an id the tree does not hold, but the id still becomes preset.
    ChooseByKey(id, true);
    preset_.insert(id);
  }
}

// The node key must be known both to persons_ and to the tree. Choosing twice is harmless: the
// mark and the row are each added only when absent.
void CSelPersonWnd::SetPersonChosen(const std::wstring& node_key, bool chosen) {
  if (!tree_ || !list_) return;
  auto person = persons_.find(node_key);
  CIMTreeNode* node = tree_->FindNode(node_key);
  if (person == persons_.end() || !node || node->GetKind() != CIMTreeNode::kPerson) return;
  const std::wstring id = person->second;  // a copy: the maps may change below
  std::wstring text = NodeText(node);
  const bool marked = EndsWithMark(text);
  if (chosen) {
    // The list shows the bare name. The mark is three characters, so a six-character text made of
    // "Ann" and the mark is cut to its first three, "Ann".
    const std::wstring name = marked ? text.substr(0, text.size() - std::wstring(kChosenMark).size()) : text;
    if (!marked) node->SetNodeText(text + kChosenMark);
    // The person's first node adds the row; their further nodes find it there and only get the
    // mark.
    if (!list_->HasItem(id)) {
      const std::wstring image = platform::Utf8ToWide(node->GetMainIcon()->GetBkImage().file);
      list_->AddItem(id, image, name);
      chosen_.insert(id);
    }
    return;
  }
  // Checked before anything is touched, so a preset person keeps mark, row and choice.
  if (IsPreset(id)) return;
  if (marked) node->SetNodeText(text.substr(0, text.size() - std::wstring(kChosenMark).size()));
  list_->RemoveItem(id);
  chosen_.erase(id);
}

void CSelPersonWnd::ChooseByKey(const std::wstring& person_id, bool chosen) {
  auto it = nodes_of_.find(person_id);
  if (it == nodes_of_.end()) return;
  const std::set<std::wstring> keys = it->second;  // a copy: choosing walks the maps
  for (const std::wstring& key : keys) SetPersonChosen(key, chosen);
}

// The sender's name selects the branch, and the owner check then ignores rows of any other tree or
// list.
void CSelPersonWnd::OnItemActivate(pui::Notify& msg) {
  if (!tree_ || !list_) return;
  pui::Control* sender = msg.sender;
  if (sender->GetName() == "tree_node_element") {
    auto* row = dynamic_cast<DuiLib::CTreeNode*>(sender);
    if (!row || row->GetOwner() != tree_) return;
    auto* node = dynamic_cast<CIMTreeNode*>(row->GetContent());
    if (!node || node->GetName() != "im_tree_node_element" || node->GetKind() != CIMTreeNode::kPerson) return;
    auto person = persons_.find(node->GetKey());
    if (person == persons_.end()) return;
    const std::wstring id = person->second;
    // The list row decides the direction: with a row the person is unchosen, without one chosen,
    // in all their nodes at once.
    ChooseByKey(id, !list_->HasItem(id));
    return;
  }
  if (sender->GetName() == "im_group_list_element") {
    auto* row = dynamic_cast<CIMGroupListElementUI*>(sender);
    if (!row || row->GetOwner() != list_) return;
    // A copy, because unchoosing removes the very row the key comes from.
    const std::wstring id = row->GetKey();
    ChooseByKey(id, false);
  }
}

void CSelPersonWnd::HideAndFireClose() {
  ShowWindow(pui::ShowCommand::kHide);
  FireEvent(L"btn_close");
}

void CSelPersonWnd::Confirm() {
  if (chosen_.empty()) return;
  // Presets are members already and are not reported: with 7 preset and 7 and 9 chosen, the record
  // holds only (9, 1).
  for (const std::wstring& id : preset_) chosen_.erase(id);
  // The receiver frees the record: without one nobody would.
  if (!HasEventCallback()) return;
  auto record = std::make_unique<SelectionRecord>();
  record->session_id = session_id_;
  record->session_type = session_type_;
  for (const std::wstring& id : chosen_) record->persons.emplace_back(id, 1);
  FireEvent(create_ ? L"create_group" : L"change_group", record.release());
}

bool CSelPersonWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  if (name == "btn_min") {
    Minimize();
  } else if (name == "btn_close") {
    HideAndFireClose();
  } else if (name == "node_expand_btn") {
    // The button sits inside the row its tag names.
    for (pui::Control* c = msg.sender->GetParent(); c; c = c->GetParent()) {
      // Climbs from the button until the row whose address equals the tag, so an enclosing row of
      // another node is passed over.
      auto* row = dynamic_cast<DuiLib::CTreeNode*>(c);
      if (!row || reinterpret_cast<uintptr_t>(row) != msg.sender->GetTag()) continue;
      if (auto* tree = dynamic_cast<DuiLib::CTreeUI*>(row->GetOwner())) tree->SetExpanded(row, !row->IsExpanded());
      break;
    }
  } else if (name == "btn_confirm") {
    Confirm();
  } else {
    return CXMLWnd::OnClick(msg);
  }
  return true;
}

int64_t CSelPersonWnd::ResponseDefaultKeyEvent(uint64_t key) {
  // Escape acts like the close button, and the key ends here.
  if (key != pui::VK_ESCAPE) return CXMLWnd::ResponseDefaultKeyEvent(key);
  HideAndFireClose();
  return 1;
}

}  // namespace orv::winclient::ui::view

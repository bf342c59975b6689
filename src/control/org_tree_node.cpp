/*
 * Implements lookup, insertion and walking for the tree. Each node owns its children through
 * `children`, while `child_index` holds plain pointers to the same nodes, so AddChild has to
 * change both together. A child's `index` must equal its slot in `children`, because paths are
 * written from it and followed back through it.
 */
#include "control/org_tree_node.h"

#include "common/decimal_text.h"

namespace orv::winclient::ui::ctrl {

using TreeNode = COrgnizationTree::TreeNode;

TreeNode* TreeNode::FindByKey(uint64_t wanted) {
  auto it = child_index.find(wanted);
  if (it != child_index.end()) return it->second;
  for (auto& child : children) {
    if (TreeNode* hit = child->FindByKey(wanted)) return hit;
  }
  return nullptr;
}

bool TreeNode::AddChild(std::unique_ptr<TreeNode>& node, bool* replaced) {
  if (replaced) *replaced = false;
  if (!node) return false;
  auto it = child_index.find(node->key);
  if (it != child_index.end()) {
    TreeNode* old = it->second;
    // An equal update time is refused too, so adding the same row twice keeps the first node and
    // its subtree.
    if (node->record.update_time <= old->record.update_time) return false;
    // Taking over the old slot leaves the siblings' index paths as they were.
    node->index = old->index;
    node->parent = this;
    // The map must be repointed before the move below, which empties `node`; `old` dangles after
    // that move.
    it->second = node.get();
    children[old->index] = std::move(node);  // frees the old subtree
    if (replaced) *replaced = true;
    return true;
  }
  node->index = children.size();
  node->parent = this;
  child_index.emplace(node->key, node.get());
  children.push_back(std::move(node));
  return true;
}

namespace {

// Writes the index path of `node` (below the root) into `out`.
void AppendPath(const TreeNode* node, std::wstring& out) {
  // The root has no parent and adds nothing. The third child of the root's first child gets
  // "\0\2", as the recursion writes the upper levels first.
  if (!node || !node->parent) return;
  AppendPath(node->parent, out);
  out += L'\\';
  AppendDecimal(out, static_cast<int64_t>(node->index));
}

}  // namespace

void TreeNode::GetPath(std::wstring& path, std::wstring& parent_path) const {
  path.clear();
  AppendPath(this, path);
  if (parent && parent->parent) {
    parent_path.clear();
    AppendPath(parent, parent_path);
  }
}

TreeNode* TreeNode::NodeByIndexPath(const std::vector<int>& indices) {
  if (indices.empty()) return nullptr;
  TreeNode* node = this;
  for (int i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= node->children.size()) return nullptr;
    node = node->children[static_cast<size_t>(i)].get();
  }
  return node;
}

void TreeNode::CollectItems(std::vector<OrgNodeItem>& out) const {
  for (const auto& child : children) {
    out.push_back(child->record);
    child->CollectItems(out);
  }
}

// A key includes the parent's id, so one id can sit under several parents and give several hits.
void TreeNode::FindById(const std::wstring& id, std::vector<TreeNode*>& out) {
  for (auto& child : children) {
    if (child->record.id == id) out.push_back(child.get());
    child->FindById(id, out);
  }
}

}  // namespace orv::winclient::ui::ctrl

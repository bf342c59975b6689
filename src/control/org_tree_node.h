// COrgnizationTree::TreeNode: one node of the organisation tree (a company,
// department or person under one parent) with its own copy of the row. The
// root has an empty key and record and is never handed out. Nodes are only
// appended or replaced in place, so an index path stays valid until the
// tree is rebuilt. Not thread-safe: the tree manager's lock guards it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "facade/org_records.h"

namespace orv::winclient::ui::ctrl {

class COrgnizationTree {
 public:
  struct TreeNode {
    std::wstring key;     // "%d_%d": own id and parent's id (-1007 at the top)
    OrgNodeItem record;   // path fields hold the index paths once placed
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;  // insertion order
    // Direct children by key; each key views the child's own `key`.
    std::map<std::wstring_view, TreeNode*> child_index;
    size_t index = 0;     // position among the parent's children

    // A direct child with the key, else the first hit of each child in
    // order, asked recursively; this node itself is not compared.
    TreeNode* FindByKey(const std::wstring& key);
    // Places the node under this one. A direct child with the same key is
    // replaced (with its whole subtree) only by a later update time; else the
    // node is refused: false, and `node` is left with the caller. On true
    // the tree owns it; *replaced (when given) tells a replacement.
    bool AddChild(std::unique_ptr<TreeNode>& node, bool* replaced = nullptr);
    // The index path ("\0\3\1") and the parent's (empty below the root).
    void GetPath(std::wstring& path, std::wstring& parent_path) const;
    // Follows the indices down from this node; nullptr for an index outside
    // a node's children or for no indices.
    TreeNode* NodeByIndexPath(const std::vector<int>& indices);
    // Appends copies of every descendant's record, a node before its
    // children, siblings in order.
    void CollectItems(std::vector<OrgNodeItem>& out) const;
    // Appends every descendant whose id text equals `id`, depth first.
    void FindById(const std::wstring& id, std::vector<TreeNode*>& out);
  };
};

}  // namespace orv::winclient::ui::ctrl

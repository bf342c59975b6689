// COrgnizationTree::TreeNode: one node of the organisation tree (a company,
// department or person under one parent) with its own copy of the row. The
// root has key 0 and an empty record and is never handed out. Nodes are only
// appended or replaced in place, so an index path stays valid until the
// tree is rebuilt. Not thread-safe: the tree manager's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "facade/org_records.h"

namespace orv::winclient::ui::ctrl {

class COrgnizationTree {
 public:
  struct TreeNode {
    // The node's key "<own id>_<parent's id>" (-1007 at the top), both
    // taken as 32-bit values, held as the pair of numbers (see KeyOf): the
    // same keys compare equal as the texts would, without a text per node.
    uint64_t key = 0;
    OrgNodeItem record;   // path fields hold the index paths once placed
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;  // insertion order
    std::map<uint64_t, TreeNode*> child_index;        // direct children by key
    size_t index = 0;     // position among the parent's children

    static uint64_t KeyOf(int32_t id, int32_t parent_id) {
      return uint64_t{static_cast<uint32_t>(id)} << 32 | static_cast<uint32_t>(parent_id);
    }

    // A direct child with the key, else the first hit of each child in
    // order, asked recursively; this node itself is not compared.
    TreeNode* FindByKey(uint64_t key);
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

// DuiLib::CTreeUI and DuiLib::CTreeNode: the client's tree on a flat list.
// Every tree row is a list row; a row's descendants follow it in list order,
// its level shows as indentation, an expand button at its left opens or
// closes it, and a closed row's descendants are hidden (intern-hidden, so
// they stay hidden when the tree itself is shown again: the tree's own
// visibility is not passed to its rows). The root is never in the list.
//
// Rows are placed by the rule "under a parent without children: right after
// it; before a given sibling of the same parent: at the sibling's place;
// otherwise after the parent's last descendant". Each row counts its
// descendants and remembers its index, so a row's place is found without
// walking the tree.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/list.h"
#include "view/wheel_glide.h"

namespace DuiLib {

class CTreeUI;

class CTreeNode : public platform::ui::ListContainerElement {
 public:
  CTreeNode() = default;

  std::string GetClass() const override { return "TreeNode"; }
  void* GetInterface(std::string_view name) override;

  CTreeNode* GetParentNode() const { return parent_node_; }
  int GetLevel() const { return level_; }
  bool IsExpanded() const { return expanded_; }
  const std::vector<CTreeNode*>& GetChildren() const { return children_; }
  // Rows below this one in the list that belong to it.
  int GetDescendantCount() const { return descendants_; }
  platform::ui::Button* GetExpandButton() const { return expand_button_; }
  platform::ui::Control* GetContent() const { return content_; }

  // Down the last child to a row without children (itself when it has none).
  CTreeNode* GetLastDescendant();
  // Sets the parent; before `sibling` when it is a child, else at the end.
  void AddChild(CTreeNode* row, CTreeNode* sibling);
  bool RemoveChild(CTreeNode* row);

  // A press or double click goes to the tree first (which toggles the row).
  void DoEvent(platform::ui::UIEvent& event) override;

 private:
  friend class CTreeUI;
  CTreeNode* parent_node_ = nullptr;
  int level_ = -1;
  bool expanded_ = false;
  std::vector<CTreeNode*> children_;
  int descendants_ = 0;
  int index_hint_ = -1;
  platform::ui::Button* expand_button_ = nullptr;
  platform::ui::Control* content_ = nullptr;
};

class CTreeUI : public platform::ui::List {
 public:
  static constexpr int kIndent = 16;
  static constexpr int kButtonSize = 16;

  CTreeUI();
  ~CTreeUI() override;

  std::string GetClass() const override { return "TreeUI"; }
  void* GetInterface(std::string_view name) override;

  CTreeNode* GetRoot() const { return root_.get(); }
  // A row for `content` under `parent` (null: the root), before `sibling`
  // when it is a child of that parent. The row takes the content in every
  // case; null (the content freed) when the list refuses the row.
  CTreeNode* AddNode(platform::ui::Control* content, CTreeNode* parent = nullptr, CTreeNode* sibling = nullptr);
  // The row and all it holds, children last first; false for null or the root.
  bool RemoveNode(CTreeNode* row);
  // Opens or closes a row that has a shown expand button; a hidden row's
  // parent goes the same way first.
  void SetExpanded(CTreeNode* row, bool expand);
  void ShowExpandButton(CTreeNode* row, bool show);
  // The row's index in the list, -1 for the root or a row not in it.
  int IndexOfRow(CTreeNode* row);

  // Only "TreeNode" rows; a row is removed with what it holds.
  bool AddAt(platform::ui::Control* child, int index) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;
  // The rows keep their own visibility (see above).
  void SetVisible(bool visible) override;
  void SetInternVisible(bool visible) override;
  void DoEvent(platform::ui::UIEvent& event) override;
  // What a row's press or double click does before the list's handling.
  void OnRowPressed(CTreeNode* row);

  const orv::winclient::ui::view::WheelGlide& Glide() const { return glide_; }

 protected:
  bool TakesRoom(const platform::ui::Control* row) const override { return row->IsVisible(); }
  // A fresh root (level -1, open) in place of the old one.
  void ResetRoot();
  // Told of every row about to leave the list, however it goes.
  virtual void OnRowRemoved(CTreeNode*) {}

 private:
  static bool IsTreeNode(platform::ui::Control* c);
  void SetGlyphs(CTreeNode* row);
  void RemoveRow(CTreeNode* row);

  std::unique_ptr<CTreeNode> root_;
  orv::winclient::ui::view::WheelGlide glide_;
};

}  // namespace DuiLib

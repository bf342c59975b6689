// CIMTreeUI: the company's organisation (departments and persons) in the
// main window and the person chooser. Nodes are found by a key text (the
// node path of the organisation tree manager's records); a batch of records
// adds, updates or removes nodes, keeps parent and sibling order, icons and
// names, and opens the nodes whose records say so.
//
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "facade/org_records.h"
#include "platform/ui/containers.h"
#include "view/keyed_rows.h"
#include "view/tree_ui.h"

namespace platform::ui {
class Label;
}

namespace orv::winclient::ui::view {

// What a node shows: its icons and its name.
class CIMTreeNode : public platform::ui::HorizontalLayout {
 public:
  enum Kind { kDepartment = 1, kPerson = 2 };

  explicit CIMTreeNode(int font = -1);

  std::string GetClass() const override { return "IMTreeNode"; }
  void* GetInterface(std::string_view name) override;

  const std::wstring& GetKey() const { return key_; }
  void SetKey(std::wstring key) { key_ = std::move(key); }
  int GetKind() const { return kind_; }
  // Only 1 or 2: the main icon shows for persons only.
  void SetKind(int kind);
  void SetMainIcon(const std::wstring& image);
  void SetMiniIcon(const std::wstring& image);
  void SetNodeText(const std::wstring& text);
  bool OpensAfterUpdate() const { return open_; }
  void SetOpensAfterUpdate(bool open) { open_ = open; }
  DuiLib::CTreeNode* GetRow() const { return row_; }
  void SetRow(DuiLib::CTreeNode* row) { row_ = row; }

  platform::ui::Container* GetMainIcon() const { return main_icon_; }
  platform::ui::Container* GetMiniIcon() const { return mini_icon_; }
  platform::ui::Label* GetTextLabel() const { return text_; }

 private:
  std::wstring key_;
  int kind_ = 0;
  bool open_ = false;
  DuiLib::CTreeNode* row_ = nullptr;
  platform::ui::Container *main_icon_, *mini_icon_;
  platform::ui::Label* text_;
};

class CIMTreeUI : public DuiLib::CTreeUI {
 public:
  std::string GetClass() const override { return "IMTreeUI"; }
  void* GetInterface(std::string_view name) override;

  // Set before nodes are added (the main window and the chooser use 4).
  void SetNodeFont(int font) { font_ = font; }
  int GetNodeFont() const { return font_; }

  // False when the key is there already, or a parent or sibling key is given
  // and unknown. Empty texts are not given.
  bool AddNode(const std::wstring& key, int kind, const std::wstring& name, const std::wstring& main_icon,
               const std::wstring& mini_icon, const std::wstring& parent_key, const std::wstring& sibling_key,
               bool open);
  // False for an unknown key.
  bool UpdateNode(const std::wstring& key, int kind, const std::wstring& name, const std::wstring& main_icon,
                  const std::wstring& mini_icon);
  bool AddOrUpdateNode(const OrgNodeItem& item);
  // The node and its descendants, with their keys; false for an unknown key.
  bool RemoveNode(const std::wstring& key);
  // Every node and key; the tree starts from a new root.
  void RemoveAll() override;
  // With `clear`, RemoveAll first; then each record in turn (change kind 3
  // removes), then the records' nodes that open after an update are opened.
  void UpdateNodes(const std::vector<OrgNodeItem>& items, bool clear);

  CIMTreeNode* FindNode(const std::wstring& key) const;
  size_t NodeCount() const { return nodes_.Size(); }

 private:
  void ApplyKind(CIMTreeNode* node, int kind);
  // Drops the key of a row leaving the tree.
  void OnRowRemoved(DuiLib::CTreeNode* row) override;

  KeyedRows<CIMTreeNode> nodes_;
  int font_ = -1;
};

}  // namespace orv::winclient::ui::view

// CIMGroupListUI: the compact person list of a multi-person session's
// members and of the person chooser's choice. Rows (a 20-pixel image and a
// name) are found by a text key, the person's id.
//
// A key added again updates its row's image and name: a second row under
// the same key could never be removed by key.
//
// UI thread only.
#pragma once

#include <string>

#include "platform/ui/list.h"
#include "view/keyed_rows.h"

namespace platform::ui {
class Label;
}

namespace orv::winclient::ui::view {

class CIMGroupListElementUI : public platform::ui::ListContainerElement {
 public:
  // `font`: the name's font index, -1 for the layout's default.
  explicit CIMGroupListElementUI(int font = -1);

  std::string GetClass() const override { return "IMGroupListElementUI"; }
  void* GetInterface(std::string_view name) override;

  const std::wstring& GetKey() const { return key_; }
  void SetKey(std::wstring key) { key_ = std::move(key); }
  void SetImage(const std::wstring& image);
  // The name label's text.
  void SetText(std::string text) override;

  platform::ui::Label* GetImageLabel() const { return image_; }
  platform::ui::Label* GetTextLabel() const { return text_; }

  // "itemrclick" before the standard handling of a right press.
  void DoEvent(platform::ui::UIEvent& event) override;

 private:
  std::wstring key_;
  platform::ui::Label *image_, *text_;
};

class CIMGroupListUI : public platform::ui::List {
 public:
  std::string GetClass() const override { return "IMGroupListUI"; }
  void* GetInterface(std::string_view name) override;

  // Set before rows are added (the person chooser uses 4).
  void SetItemFont(int font) { font_ = font; }
  int GetItemFont() const { return font_; }

  // A new row, or an update of the row the key already has; empty texts
  // are not given. False when no row could be made (after a box saying so).
  bool AddItem(const std::wstring& key, const std::wstring& image, const std::wstring& name);
  bool RemoveItem(const std::wstring& key);
  // Every row and key; false (nothing done) while no key is kept.
  bool RemoveAllItems();
  bool HasItem(const std::wstring& key) const { return FindItem(key) != nullptr; }
  CIMGroupListElementUI* FindItem(const std::wstring& key) const;

  void DoInit() override;
  // A row taken out by any means also leaves the key map.
  bool RemoveAt(int index) override;

 private:
  KeyedRows<CIMGroupListElementUI> rows_;
  int font_ = -1;
};

}  // namespace orv::winclient::ui::view

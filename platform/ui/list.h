#pragma once
// The list: rows (ListContainerElement or a subclass) one above the other,
// no header, a vertical scroll position only. Selection and the hot row are
// the list's; sorting is stable. A standard row selects itself on a left or
// right press and sends "itemclick", and "itemactivate" on a double click or
// Enter; it never sends "itemrclick" (custom rows do). Selecting by code
// notifies nothing.
#include <functional>

#include "platform/ui/containers.h"

namespace platform::ui {

class List;

// What the rows of a list draw with (the list's item attributes).
struct ListInfo {
  bool show_html = false;  // accepted; row text is never markup
  uint32_t align = 0;      // kAlign* of controls.h
  bool alternate_bk = false;
  uint32_t selected_bk_color = 0, hot_bk_color = 0;
};

class ListContainerElement : public Container {
 public:
  std::string GetClass() const override { return "ListContainerElementUI"; }
  void* GetInterface(std::string_view name) override;
  List* GetOwner() const { return owner_; }
  void SetOwner(List* owner) { owner_ = owner; }
  int GetIndex() const;
  bool IsSelected() const { return selected_; }
  // By code: no notification.
  bool Select(bool select = true);
  bool IsHot() const { return hot_; }
  void SetHot(bool hot) { hot_ = hot; }
  // The user's activation: "itemactivate".
  bool Activate() override;
  bool IsFocusable() const override { return true; }
  void DoEvent(UIEvent& event) override;

 private:
  List* owner_ = nullptr;
  bool selected_ = false, hot_ = false;
};

class List : public VerticalLayout {
 public:
  std::string GetClass() const override { return "ListUI"; }
  void* GetInterface(std::string_view name) override;

  // Rows; a row that is a ListContainerElement gets this list as owner.
  bool AddAt(Control* child, int index) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  int GetCurSel() const;
  // By code: no notification; -1 clears. False for an index out of range.
  bool SelectItem(int index);
  int GetHotItem() const;
  void SetHotItem(ListContainerElement* row);

  // A stable sort with a strict less-than; the selection follows its row.
  void SortItems(const std::function<bool(Control* a, Control* b)>& less);

  int GetScrollPos() const { return scroll_; }
  int GetScrollRange() const { return range_; }
  void SetScrollPos(int y);  // clamped to [0, range]
  void LineScroll(int notches);
  void EnsureVisible(int index);

  const ListInfo& GetListInfo() const { return info_; }
  bool HasMenu() const { return menu_; }
  void SetPos(const Rect& r) override;
  void DoEvent(UIEvent& event) override;
  bool SetAttribute(std::string_view name, std::string_view value) override;

 protected:
  // Whether a row takes room in the layout: one of its own visible (a tree
  // also leaves out the rows its collapsed nodes hide).
  virtual bool TakesRoom(const Control* row) const { return row->IsOwnVisible(); }

 private:
  ListInfo info_;
  bool menu_ = false;
  int scroll_ = 0, range_ = 0;
  int hot_ = -1;
  uint64_t selected_id_ = 0;  // the selected row, by id
  Rect last_pos_;
};

}  // namespace platform::ui

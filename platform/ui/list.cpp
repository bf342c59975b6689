/*
 * Keeps rows in one scrolling column and holds one selection and one hot row for them. A row turns
 * presses, keys and pointer moves into calls on its owner list, which sets the flags of its rows;
 * AddAt and RemoveAt make and cut that owner link. The selection is stored as a row's id and the
 * hot row as an index, so a sort has to find the index again but not the id. SetPos works out the
 * scroll range and places the rows, and scrolling runs it again with the last rectangle.
 */
#include "platform/ui/list.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/trace.h"

namespace platform::ui {
namespace {

constexpr int kWheelLinePx = 40;  // one wheel notch of the standard list

}  // namespace

// The result is a void*, so callers must cast it back to exactly ListContainerElement*, also when
// they asked for "ListItem".
void* ListContainerElement::GetInterface(std::string_view name) {
  if (name == "ListContainerElement" || name == "ListItem") return this;
  return Container::GetInterface(name);
}

int ListContainerElement::GetIndex() const { return owner_ ? owner_->GetItemIndex(this) : -1; }

bool ListContainerElement::Select(bool select) {
  // Without an owner only the flag changes. List::SelectItem relies on this branch: it takes the
  // owner away around the call, or Select and SelectItem would call each other without end.
  if (!owner_) {
    const bool was = selected_;
    selected_ = select;
    if (was != selected_) trace::PropertyChanged(*this, "selected");
    return true;
  }
  if (!select) {
    if (owner_->GetCurSel() == GetIndex()) owner_->SelectItem(-1);
    if (selected_) {
      selected_ = false;
      trace::PropertyChanged(*this, "selected");
    }
    return true;
  }
  return owner_->SelectItem(GetIndex());
}

bool ListContainerElement::Activate() {
  if (!Control::Activate()) return false;
  if (manager_) manager_->SendNotify(this, "itemactivate");
  return true;
}

void ListContainerElement::DoEvent(UIEvent& event) {
  // A row with the mouse off hands its events to the parent, keys included; focus and timer events
  // still reach the code below.
  if (!IsMouseEnabled() && event.type != EventType::kSetFocus && event.type != EventType::kKillFocus &&
      event.type != EventType::kTimer) {
    if (parent_) parent_->DoEvent(event);
    return;
  }
  switch (event.type) {
    case EventType::kButtonDown:
    case EventType::kRightButtonDown:
      if (!IsEnabled()) return;
      // Selected before "itemclick" goes out, so its handler finds this row already current in the
      // list.
      Select(true);
      if (manager_) manager_->SendNotify(this, "itemclick");
      // The sender of "menu" is the list, not the row.
      if (event.type == EventType::kRightButtonDown && owner_ && owner_->HasMenu() && manager_ &&
          owner_->GetManager() == manager_)
        manager_->SendNotify(owner_, "menu", 0, 0);
      return;
    case EventType::kDoubleClick:
      if (IsEnabled()) Activate();
      return;
    case EventType::kKeyDown:
      if (event.key == 0x0D && IsEnabled()) {  // Enter
        Activate();
        return;
      }
      break;
    case EventType::kMouseEnter:
      if (owner_) owner_->SetHotItem(this);
      return;
    case EventType::kMouseLeave:
      // Only a row that is still hot clears the state: if row 4 got its enter before row 3 gets
      // its leave, row 4 stays hot.
      if (owner_ && owner_->GetHotItem() == GetIndex()) owner_->SetHotItem(nullptr);
      return;
    case EventType::kButtonUp:
      return;
    default:
      break;
  }
  Container::DoEvent(event);
}

void* List::GetInterface(std::string_view name) {
  if (name == "List") return this;
  return VerticalLayout::GetInterface(name);
}

bool List::AddAt(Control* child, int index) {
  // The base goes first, so a refused child gets no owner.
  if (!VerticalLayout::AddAt(child, index)) return false;
  if (auto* row = static_cast<ListContainerElement*>(child->GetInterface("ListContainerElement")))
    row->SetOwner(this);
  return true;
}

bool List::RemoveAt(int index) {
  Control* child = GetItemAt(index);
  if (!child) return false;
  if (child->Id() == selected_id_) selected_id_ = 0;
  if (auto* row = static_cast<ListContainerElement*>(child->GetInterface("ListContainerElement"))) {
    row->SetOwner(nullptr);  // a removed row reads no freed list
    row->SetHot(false);
  }
  // Rows after the removed one move up by one: with row 3 hot, removing row 1 makes the hot index
  // 2.
  if (hot_ == index) hot_ = -1;
  else if (hot_ > index) --hot_;
  return VerticalLayout::RemoveAt(index);
}

// Goes through RemoveAt, so each row loses its owner link and the selection and hot index are kept
// up on the way.
void List::RemoveAll() {
  while (GetCount() > 0) RemoveAt(GetCount() - 1);
  scroll_ = 0;
}

// Looks the id up on each call, so the index stays right after inserts and sorts, at the cost of a
// walk over the rows.
int List::GetCurSel() const {
  if (selected_id_ == 0) return -1;
  for (int i = 0; i < GetCount(); ++i)
    if (items_[i]->Id() == selected_id_) return i;
  return -1;
}

bool List::SelectItem(int index) {
  if (index < -1 || index >= GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (auto* row = static_cast<ListContainerElement*>(items_[i]->GetInterface("ListContainerElement"))) {
      // Select(false) on a row goes through here; set the flag directly.
      row->SetOwner(nullptr);
      row->Select(i == index);
      row->SetOwner(this);
    }
  // The id alone makes a child current, so one that is no ListContainerElement can be selected
  // too, without a flag.
  selected_id_ = index >= 0 ? items_[index]->Id() : 0;
  if (index >= 0) EnsureVisible(index);
  return true;
}

int List::GetHotItem() const { return hot_; }

void List::SetHotItem(ListContainerElement* row) {
  if (hot_ >= 0 && hot_ < GetCount())
    if (auto* old = static_cast<ListContainerElement*>(items_[hot_]->GetInterface("ListContainerElement")))
      old->SetHot(false);
  // The old row's flag is cleared above, before hot_ changes, since hot_ is the only way to find
  // that row.
  hot_ = row ? GetItemIndex(row) : -1;
  if (row && hot_ >= 0) row->SetHot(true);
}

void List::SortItems(const std::function<bool(Control* a, Control* b)>& less) {
  if (!less) return;
  // Remembers the hot row by pointer, because its index may change in the sort.
  Control* hot = GetItemAt(hot_);
  std::stable_sort(items_.begin(), items_.end(), [&](Control* a, Control* b) { return less(a, b); });
  hot_ = hot ? GetItemIndex(hot) : -1;
  NeedUpdate();
}

void List::SetPos(const Rect& r) {
  // Rows one above the other at their heights, moved up by the scroll position.
  Control::SetPos(r);
  last_pos_ = r;
  const Rect inner = Inner();
  int content = 0;
  for (Control* c : items_) {
    if (!TakesRoom(c) || c->IsFloat()) continue;
    const Rect p = c->GetPadding();
    // A fixed height of 0 or less means the row's own estimate. The placing pass below must
    // measure the same way, or the range no longer fits the rows.
    int h = c->GetFixedHeight();
    if (h <= 0) h = c->EstimateSize(Size{inner.Width(), inner.Height()}).cy;
    content += p.top + std::max(0, h) + p.bottom + GetChildPadding();
  }
  // No child padding follows the last row. Three rows of 50 with child padding 2 add up to 156,
  // less 2 is 154; an inner height of 100 then gives range 54, and an old position of 80 falls
  // back to 54.
  if (content > 0) content -= GetChildPadding();
  range_ = std::max(0, content - inner.Height());
  scroll_ = std::clamp(scroll_, 0, range_);
  int y = inner.top - scroll_;
  for (Control* c : items_) {
    if (!TakesRoom(c)) continue;
    // A float is outside the column: it was left out of the content height and does not advance y.
    if (c->IsFloat()) {
      PlaceFloat(c);
      continue;
    }
    const Rect p = c->GetPadding();
    int h = c->GetFixedHeight();
    if (h <= 0) h = c->EstimateSize(Size{inner.Width(), inner.Height()}).cy;
    h = std::max(0, h);
    y += p.top;
    c->SetPos(Rect{inner.left + p.left, y, inner.right - p.right, y + h});
    y += h + p.bottom + GetChildPadding();
  }
}

void List::SetScrollPos(int y) {
  const int clamped = std::clamp(y, 0, range_);
  if (clamped == scroll_) return;
  scroll_ = clamped;
  SetPos(last_pos_);  // at once: the rows' places follow the position
}

// Positive notches scroll towards the top: one notch at position 100 gives 60.
void List::LineScroll(int notches) { SetScrollPos(scroll_ - notches * kWheelLinePx); }

void List::EnsureVisible(int index) {
  Control* c = GetItemAt(index);
  if (!c) return;
  const Rect inner = Inner();
  const Rect p = c->GetPos();
  // Moves by just the part that sticks out. In a view from 0 to 100, a row at 120 to 150 adds 50
  // to the position and ends at 70 to 100. The top is tested first.
  if (p.top < inner.top) SetScrollPos(scroll_ - (inner.top - p.top));
  else if (p.bottom > inner.bottom) SetScrollPos(scroll_ + (p.bottom - inner.bottom));
}

void List::DoEvent(UIEvent& event) {
  if (event.type == EventType::kScrollWheel && IsMouseEnabled()) {
    LineScroll(event.wheel);
    return;
  }
  VerticalLayout::DoEvent(event);
}

bool List::SetAttribute(std::string_view name, std::string_view value) {
  bool b = false;
  uint32_t c = 0;
  if (name == "header") return value == "hidden" || value == "false";  // the header is never shown
  // The value is checked for form and then dropped; nothing is stored.
  if (name == "vscrollbar") return ParseBool(value, &b);
  if (name == "itemshowhtml") return ParseBool(value, &b);  // accepted, text stays plain
  if (name == "itemaltbk") {
    if (!ParseBool(value, &b)) return false;
    info_.alternate_bk = b;
    return true;
  }
  if (name == "menu") {
    if (!ParseBool(value, &b)) return false;
    menu_ = b;
    return true;
  }
  if (name == "itemselectedbkcolor" || name == "itemhotbkcolor") {
    // A value that does not parse returns before the store, so the old colour stays.
    if (!ParseColor(value, &c)) return false;
    (name == "itemhotbkcolor" ? info_.hot_bk_color : info_.selected_bk_color) = c;
    return true;
  }
  if (name == "itemalign") {
    if (value == "left") info_.align = kAlignLeft;
    else if (value == "center") info_.align = kAlignCenter;
    else if (value == "right") info_.align = kAlignRight;
    else return false;
    return true;
  }
  return VerticalLayout::SetAttribute(name, value);
}

}  // namespace platform::ui

/*
 * Implements a tree of owned controls and the ways of placing them: stacked in the same rectangle,
 * in a row or column, or one page at a time. Manager, parent and inherited visibility are pushed
 * down from a container to its children when they are added or when the container's own state
 * changes. Layout also runs from the top: each SetPos stores the container's rectangle, then calls
 * SetPos on the children it places, which lay out their own children in turn. Painting follows the
 * same path with a clip that narrows at each level.
 */
#include "platform/ui/containers.h"

#include <algorithm>
#include <atomic>

#include "platform/ui/paint_manager.h"
#include "platform/ui/render.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {

Container::~Container() {
  for (Control* c : items_) delete c;
}

// The result is a Container pointer turned into void*, so a caller must cast it back to that same
// type.
void* Container::GetInterface(std::string_view name) {
  return name == "Container" ? this : Control::GetInterface(name);
}

Control* Container::GetItemAt(int index) const {
  return index >= 0 && index < GetCount() ? items_[index] : nullptr;
}

// A null or foreign child gives -1, which RemoveAt then refuses, so Remove needs no check of its
// own.
int Container::GetItemIndex(const Control* child) const {
  auto it = std::find(items_.begin(), items_.end(), child);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

bool Container::Add(Control* child) { return AddAt(child, GetCount()); }

bool Container::AddAt(Control* child, int index) {
  if (!child) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) Log(LogLevel::kError, "Container::Add with a null control refused");
    return false;
  }
  // An index equal to the count appends. On false the child was not taken and still belongs to the
  // caller.
  if (index < 0 || index > GetCount() || child->GetParent()) return false;
  items_.insert(items_.begin() + index, child);
  child->SetManager(manager_, this, true);
  // A child added under a hidden container is hidden through the inherited flag; its own flag is
  // untouched.
  if (!IsVisible()) child->SetInternVisible(false);
  NeedUpdate();
  return true;
}

bool Container::Remove(Control* child) { return RemoveAt(GetItemIndex(child)); }

bool Container::RemoveAt(int index) {
  Control* child = GetItemAt(index);
  if (!child) return false;
  // The child leaves the list and loses its manager and parent before it is freed, so the tree no
  // longer reaches it while it waits in the manager.
  items_.erase(items_.begin() + index);
  PaintManager* m = manager_;
  child->SetManager(nullptr, nullptr, false);
  if (m) m->Release(child);
  else delete child;
  NeedUpdate();
  return true;
}

// Goes through the virtual RemoveAt, from the end so that nothing has to shift. An override must
// shrink the list, or this loop does not finish.
void Container::RemoveAll() {
  while (!items_.empty()) RemoveAt(GetCount() - 1);
}

void Container::SetVisible(bool visible) {
  if (IsOwnVisible() == visible) return;
  Control::SetVisible(visible);
  // Children get IsVisible() rather than the argument, because a container switched on under a
  // hidden parent is still not shown.
  for (Control* c : items_) c->SetInternVisible(IsVisible());
}

void Container::SetInternVisible(bool visible) {
  Control::SetInternVisible(visible);
  for (Control* c : items_) c->SetInternVisible(IsVisible());
}

void Container::SetManager(PaintManager* manager, Container* parent, bool init) {
  Control::SetManager(manager, parent, init);
  for (Control* c : items_) c->SetManager(manager, this, init);
}

// Visits the parent before its children, in list order, and stops at the first control for which
// the visitor returns true.
Control* Container::FindInTree(const std::function<bool(Control*)>& visit) {
  if (visit(this)) return this;
  for (Control* c : items_)
    if (Control* found = c->FindInTree(visit)) return found;
  return nullptr;
}

void Container::DoPaint(Painter& painter, const Rect& clip) {
  // The container itself paints with the caller's clip, its children with this intersection.
  // Leaving early on an empty one happens before PushClip, so pushes and pops stay paired.
  const Rect mine = Intersect(pos_, clip);
  if (IsEmpty(mine)) return;
  Control::DoPaint(painter, clip);
  painter.PushClip(mine);
  for (Control* c : items_)
    if (c->IsVisible()) c->DoPaint(painter, mine);
  painter.PopClip();
}

// Not clamped: insets wider than the control give a negative width or height.
Rect Container::Inner() const {
  return Rect{pos_.left + inset_.left, pos_.top + inset_.top, pos_.right - inset_.right,
              pos_.bottom - inset_.bottom};
}

void Container::PlaceFloat(Control* child) {
  Rect fp = child->GetFloatPos();
  // Measured from the outer rectangle, so the inset does not shift floats: with the container's
  // left edge at 100, a float from 10 to 60 lands at 110 to 160.
  child->SetPos(Rect{pos_.left + fp.left, pos_.top + fp.top, pos_.left + fp.right, pos_.top + fp.bottom});
}

void Container::SetPos(const Rect& r) {
  Control::SetPos(r);
  Rect inner = Inner();
  for (Control* c : items_) {
    // Tests the child's own flag, so children of a hidden container still get their positions.
    if (!c->IsOwnVisible()) continue;
    if (c->IsFloat()) { PlaceFloat(c); continue; }
    Rect p = c->GetPadding();
    c->SetPos(Rect{inner.left + p.left, inner.top + p.top, inner.right - p.right, inner.bottom - p.bottom});
  }
}

bool Container::SetAttribute(std::string_view name, std::string_view value) {
  Rect r;
  int i = 0;
  if (name == "inset") { if (!ParseRect(value, &r)) return false; SetInset(r); }
  else if (name == "childpadding") { if (!ParseInt(value, &i)) return false; SetChildPadding(i); }
  else return Control::SetAttribute(name, value);
  return true;
}

// Works in two passes: the first collects the sizes along the box, the second places the children.
// It calls Control::SetPos and not Container::SetPos, which would first give every child the whole
// inner rectangle.
void BoxLayout::SetPos(const Rect& r) {
  Control::SetPos(r);
  const Rect inner = Inner();
  const int along = vertical_ ? inner.Height() : inner.Width();
  const int across = vertical_ ? inner.Width() : inner.Height();
  struct Slot {
    Control* c;
    int size;   // along the box, 0 until shared
    bool fixed;
  };
  std::vector<Slot> slots;
  int used = 0;
  for (Control* c : items_) {
    if (!c->IsOwnVisible()) continue;
    if (c->IsFloat()) { PlaceFloat(c); continue; }
    Rect p = c->GetPadding();
    Size est = c->EstimateSize(Size{inner.Width(), inner.Height()});
    int want = vertical_ ? est.cy : est.cx;
    used += vertical_ ? p.top + p.bottom : p.left + p.right;
    // An estimate of zero or less along the box marks the child as open, to be given a share
    // later.
    slots.push_back({c, want, want > 0});
    if (want > 0) used += want;
  }
  if (!slots.empty()) used += GetChildPadding() * static_cast<int>(slots.size() - 1);
  // Share what is left evenly; a share outside a child's limits pins that
  // child at the limit and the rest is shared again among the others.
  int left = std::max(0, along - used);
  // These pointers go into slots, which must not grow from here on.
  std::vector<Slot*> open;
  for (Slot& s : slots) if (!s.fixed) open.push_back(&s);
  // With 300 to fill, one fixed child of 60, two open ones and gaps of 10, 220 is left and the
  // share is 110. If the first open child has a maximum of 50, it is pinned there, and the next
  // round gives the other 170. A round that pins removes at least one child, so the loop ends.
  while (!open.empty()) {
    int share = left / static_cast<int>(open.size());
    bool pinned = false;
    for (auto it = open.begin(); it != open.end();) {
      Size mn = (*it)->c->GetMinSize(), mx = (*it)->c->GetMaxSize();
      int lo = vertical_ ? mn.cy : mn.cx, hi = vertical_ ? mx.cy : mx.cx;
      // std::clamp needs its upper bound no smaller than the lower one; when the limits conflict,
      // the minimum wins.
      int v = std::clamp(share, lo, std::max(lo, hi));
      if (v != share) {
        (*it)->size = v;
        left = std::max(0, left - v);
        it = open.erase(it);
        pinned = true;
      } else {
        ++it;
      }
    }
    if (pinned) continue;
    // The last open child takes the remainder so the box is filled exactly.
    for (size_t k = 0; k < open.size(); ++k)
      open[k]->size = k + 1 == open.size() ? left - share * static_cast<int>(open.size() - 1) : share;
    break;
  }
  int at = vertical_ ? inner.top : inner.left;
  for (Slot& s : slots) {
    Rect p = s.c->GetPadding();
    Size est = s.c->EstimateSize(Size{inner.Width(), inner.Height()});
    int cross_pad = vertical_ ? p.left + p.right : p.top + p.bottom;
    int cross = vertical_ ? est.cx : est.cy;
    // No estimate across the box means the child fills the width or height, less its padding,
    // before its limits apply.
    if (cross <= 0) cross = across - cross_pad;
    Size mn = s.c->GetMinSize(), mx = s.c->GetMaxSize();
    cross = std::clamp(cross, vertical_ ? mn.cx : mn.cy, std::max(vertical_ ? mn.cx : mn.cy, vertical_ ? mx.cx : mx.cy));
    if (vertical_) {
      at += p.top;
      int x = inner.left + p.left;
      s.c->SetPos(Rect{x, at, x + cross, at + s.size});
      // A child of 40 with 5 of padding above and below and a gap of 10 moves the next slot down
      // by 60 in all.
      at += s.size + p.bottom + GetChildPadding();
    } else {
      at += p.left;
      int y = inner.top + p.top;
      s.c->SetPos(Rect{at, y, at + s.size, y + cross});
      at += s.size + p.right + GetChildPadding();
    }
  }
}

void* VerticalLayout::GetInterface(std::string_view name) {
  return name == "VerticalLayout" ? this : Container::GetInterface(name);
}

void* HorizontalLayout::GetInterface(std::string_view name) {
  return name == "HorizontalLayout" ? this : Container::GetInterface(name);
}

void* TabLayout::GetInterface(std::string_view name) {
  return name == "TabLayout" ? this : Container::GetInterface(name);
}

bool TabLayout::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  cur_sel_ = index;
  // Pages are switched through their own visible flag, so a value set on a page elsewhere is
  // overwritten here.
  for (int i = 0; i < GetCount(); ++i) items_[i]->SetVisible(i == index);
  NeedUpdate();
  return true;
}

// Applies an index that the selectedid attribute only stored. If no page has that index, nothing
// changes.
void TabLayout::DoInit() { SelectItem(cur_sel_); }

bool TabLayout::AddAt(Control* child, int index) {
  if (!Container::AddAt(child, index)) return false;
  const int before = GetCount() - 1;
  // With three pages and page 1 shown, inserting at 0 moves the selection to 2. A stored index
  // that has no page yet is left alone: with selectedid 2, the third page appended becomes the one
  // shown.
  if (cur_sel_ < before && index <= cur_sel_) ++cur_sel_;  // the page shown stays shown
  child->SetVisible(GetItemIndex(child) == cur_sel_);
  return true;
}

void TabLayout::SetPos(const Rect& r) {
  Control::SetPos(r);
  Rect inner = Inner();
  // Only the selected page is placed; the others keep their old rectangle until a layout after
  // they are selected.
  if (Control* c = GetItemAt(cur_sel_)) {
    Rect p = c->GetPadding();
    c->SetPos(Rect{inner.left + p.left, inner.top + p.top, inner.right - p.right, inner.bottom - p.bottom});
  }
}

bool TabLayout::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selectedid") {
    int i = 0;
    // The upper end is not checked, since pages may be added after the attribute is read.
    if (!ParseInt(value, &i) || i < 0) return false;
    cur_sel_ = i;
    return true;
  }
  return Container::SetAttribute(name, value);
}

}  // namespace platform::ui

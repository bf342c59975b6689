#pragma once
// Containers and the box layouts. A container owns its children; a child
// removed while attached to a paint manager is freed by the manager after the
// current message (its own handler may still be running).
#include <memory>
#include <vector>

#include "platform/ui/control.h"

namespace platform::ui {

class Container : public Control {
 public:
  ~Container() override;
  std::string GetClass() const override { return "ContainerUI"; }
  void* GetInterface(std::string_view name) override;

  int GetCount() const { return static_cast<int>(items_.size()); }
  Control* GetItemAt(int index) const;
  int GetItemIndex(const Control* child) const;  // -1 when not a child
  bool Add(Control* child);                       // takes ownership
  virtual bool AddAt(Control* child, int index);
  bool Remove(Control* child);                    // frees (after the message)
  virtual bool RemoveAt(int index);
  virtual void RemoveAll();

  Rect GetInset() const { return inset_; }
  void SetInset(Rect r) { inset_ = r; NeedUpdate(); }
  int GetChildPadding() const { return child_padding_; }
  void SetChildPadding(int p) { child_padding_ = p; NeedUpdate(); }

  // Intern visibility passes down; a child keeps its own visible flag.
  void SetVisible(bool visible) override;
  void SetInternVisible(bool visible) override;
  void SetPos(const Rect& r) override;
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void SetManager(PaintManager* manager, Container* parent, bool init) override;
  Control* FindInTree(const std::function<bool(Control*)>& visit) override;
  // Itself, then its shown children inside its rectangle.
  void DoPaint(Painter& painter, const Rect& clip) override;

 protected:
  // The inner rectangle: the position less the inset.
  Rect Inner() const;
  // Float children sit at their position relative to this container.
  void PlaceFloat(Control* child);
  std::vector<Control*> items_;

 private:
  Rect inset_;
  int child_padding_ = 0;
};

// Lays children out one above the other (vertical) or side by side: fixed
// sizes first, what is left shared evenly by the others within their limits;
// hidden children take no space.
class BoxLayout : public Container {
 public:
  explicit BoxLayout(bool vertical) : vertical_(vertical) {}
  void SetPos(const Rect& r) override;

 private:
  bool vertical_;
};

class VerticalLayout : public BoxLayout {
 public:
  VerticalLayout() : BoxLayout(true) {}
  std::string GetClass() const override { return "VerticalLayoutUI"; }
  void* GetInterface(std::string_view name) override;
};

class HorizontalLayout : public BoxLayout {
 public:
  HorizontalLayout() : BoxLayout(false) {}
  std::string GetClass() const override { return "HorizontalLayoutUI"; }
  void* GetInterface(std::string_view name) override;
};

// Shows one child at a time, filling the inner rectangle.
class TabLayout : public Container {
 public:
  std::string GetClass() const override { return "TabLayoutUI"; }
  void* GetInterface(std::string_view name) override;
  int GetCurSel() const { return cur_sel_; }
  // Selecting by code sends no notification.
  bool SelectItem(int index);
  bool SelectItem(Control* child) { return SelectItem(GetItemIndex(child)); }
  // A page added later is hidden unless it is the selected one.
  bool AddAt(Control* child, int index) override;
  void SetPos(const Rect& r) override;
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void DoInit() override;

 private:
  int cur_sel_ = 0;
};

}  // namespace platform::ui

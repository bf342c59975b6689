#pragma once
// One paint manager per window: it holds the root control, finds controls by
// name (hashed, following renames) and by point, delivers notifications to
// the notifiers in registration order, keeps focus, hover and capture, and
// runs the relayout before anything reads positions.
//
// Nothing is freed while on the stack: a control removed while a message or
// notification is being handled is freed when the outermost one ends.
// References that outlive a call are control ids, looked up when used.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/text_measure.h"

namespace platform::ui {

struct Notify {
  std::string type;
  Control* sender = nullptr;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};
using Notifier = std::function<void(Notify&)>;

class PaintManager {
 public:
  PaintManager();
  ~PaintManager();
  PaintManager(const PaintManager&) = delete;
  PaintManager& operator=(const PaintManager&) = delete;

  // Takes ownership of the tree; the old root is freed (after the message).
  void AttachRoot(Control* root);
  Control* GetRoot() const { return root_; }

  Control* FindControl(const std::string& name) const;
  Control* FindById(uint64_t id) const;
  // The deepest shown, mouse-enabled control under the point; a container
  // whose children are not mouse-enabled answers for them.
  Control* FindControlAt(int x, int y);

  // Notifiers are called in registration order.
  void AddNotifier(Notifier n) { notifiers_.push_back(std::move(n)); }
  // At once, or (async) after the current message: an asynchronous one whose
  // sender is gone by then is dropped.
  void SendNotify(Control* control, const std::string& type, uintptr_t wparam = 0,
                  intptr_t lparam = 0, bool async = false);
  // Delivers the waiting asynchronous notifications; false when none waited.
  bool DeliverAsyncNotifications();
  bool HasAsyncNotifications() const { return !async_.empty(); }

  Control* GetFocus() const { return FindById(focus_id_); }
  void SetFocus(Control* control);  // null clears

  // User input in client coordinates, through the control tree.
  void InjectButtonDown(int x, int y, bool right = false);
  void InjectButtonUp(int x, int y);
  void InjectDoubleClick(int x, int y);
  void InjectMouseMove(int x, int y);
  void InjectChar(uint32_t ch);
  void InjectKeyDown(uint32_t key, uint32_t modifiers = 0);
  // Clicks a control's centre (down and up).
  bool Click(Control* control);

  // Layout: the client size, and the relayout requested by NeedUpdate.
  void SetClientSize(Size s);
  Size GetClientSize() const { return client_; }
  void NeedUpdate() { need_update_ = true; }
  void UpdateLayoutIfNeeded();

  void AddFont(FontSpec f) { fonts_.push_back(std::move(f)); }
  void SetDefaultFont(FontSpec f) { default_font_ = std::move(f); }
  // The font at `index`, or the default one for -1 or an unknown index.
  const FontSpec& GetFont(int index) const;
  const std::string& GetResourcePath() const { return resource_path_; }
  void SetResourcePath(std::string p) { resource_path_ = std::move(p); }

  // Internal to the tree.
  void Register(Control* control);
  void Unregister(Control* control);
  void Rename(Control* control, const std::string& old_name);
  // Frees a detached control now, or after the outermost message.
  void Release(Control* control);

  // Marks a message or notification as running; frees what was released
  // when the outermost scope ends.
  class Scope {
   public:
    explicit Scope(PaintManager* m) : m_(m) { ++m_->depth_; }
    ~Scope() { m_->EndScope(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    PaintManager* m_;
  };

 private:
  void EndScope();
  void Deliver(Notify& n);
  void SendEvent(Control* target, UIEvent& ev);
  struct Pending {
    std::string type;
    uint64_t sender;
    uintptr_t wparam;
    intptr_t lparam;
  };

  Control* root_ = nullptr;
  std::unordered_map<std::string, std::vector<Control*>> by_name_;
  std::unordered_map<uint64_t, Control*> by_id_;
  std::vector<Notifier> notifiers_;
  std::vector<Pending> async_;
  std::vector<Control*> graveyard_;
  int depth_ = 0;
  uint64_t focus_id_ = 0, hover_id_ = 0, capture_id_ = 0;
  Size client_;
  bool need_update_ = true;
  std::vector<FontSpec> fonts_;
  FontSpec default_font_;
  std::string resource_path_;
};

}  // namespace platform::ui

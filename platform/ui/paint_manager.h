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
#include "platform/uithread/window.h"

namespace platform::ui {

struct Notify {
  std::string type;
  Control* sender = nullptr;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};
using Notifier = std::function<void(Notify&)>;
// Sees a window message before the controls do; true (and *result) when it took it.
using MessageFilter = std::function<bool(uint32_t code, uint64_t wparam, int64_t lparam, int64_t* result)>;

// How long the pointer must rest on a control before it is told "hover".
constexpr uint32_t kHoverMs = 400;

// The modifier keys held during the message being handled (kModShift,
// kModControl, kModAlt of messages.h), as input and injections set them.
uint32_t KeyModifiers();
void SetKeyModifiers(uint32_t modifiers);

class PaintManager {
 public:
  PaintManager();
  ~PaintManager();
  PaintManager(const PaintManager&) = delete;
  PaintManager& operator=(const PaintManager&) = delete;

  // A process-unique id: timers and other references that outlive a call
  // hold (manager id, control id).
  uint64_t Id() const { return id_; }
  // The window this manager paints (0: none); weak references carry it.
  void SetWindow(WindowHandle window) { window_ = window; }
  WindowHandle GetWindow() const { return window_; }
  // The calling thread's managers with asynchronous notifications waiting:
  // delivered by the toolkit's loops (Run, RunModal, Settle).
  static bool DeliverAllAsyncNotifications();
  static bool AnyAsyncNotifications();
  static PaintManager* FromId(uint64_t id);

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
  // Focus given at the next layout: to `control`, or (null) to the first tab control.
  void SetFocusNeeded(Control* control);
  // Moves the focus to the next focusable control in tree order (or the
  // previous one), wrapping around; false when there is none.
  bool SetNextTabControl(bool forward = true);
  Control* GetHover() const { return FindById(hover_id_); }

  // Control timers: `control` gets a timer event with `id` every `ms`; they
  // go with the control. False for a null control or one not in this tree.
  bool SetTimer(Control* control, uint32_t id, uint32_t ms);
  bool KillTimer(Control* control, uint32_t id);
  void KillTimers(Control* control);

  // Filters run in registration order before the controls see a message.
  void AddMessageFilter(MessageFilter filter) { filters_.push_back(std::move(filter)); }
  bool RunMessageFilters(uint32_t code, uint64_t wparam, int64_t lparam, int64_t* result);
  // Turns the window's input and size messages into control events; true
  // when the message was one of them (*result its answer).
  bool MessageHandler(uint32_t code, uint64_t wparam, int64_t lparam, int64_t* result);
  // The window's caption area for WM_NCHITTEST: left and right insets from
  // the client edges, top and bottom from the top.
  void SetCaptionRect(Rect r) { caption_ = r; }
  Rect GetCaptionRect() const { return caption_; }
  // True when WM_NCHITTEST at client (x, y) is the caption: inside the
  // caption area and over no control that takes the mouse but the root's layouts.
  bool IsCaptionAt(int x, int y);
  // Runs `f` as part of a message of the manager's window (so nothing it
  // destroys is freed under it); the window installs the runner.
  void SetMessageRunner(std::function<void(const std::function<void()>&)> runner) {
    runner_ = std::move(runner);
  }
  void RunInMessage(const std::function<void()>& f);

  // Called once after the first layout (the "windowinit" notification, sent asynchronously).
  bool IsInitialised() const { return first_layout_done_; }

  // User input in client coordinates, through the control tree.
  void InjectButtonDown(int x, int y, bool right = false);
  void InjectButtonUp(int x, int y);
  // To the enabled control under the point (the right button has no capture).
  void InjectRightButtonUp(int x, int y);
  void InjectDoubleClick(int x, int y);
  void InjectMouseMove(int x, int y);
  void InjectChar(uint32_t ch);
  void InjectKeyDown(uint32_t key, uint32_t modifiers = 0);
  // A wheel turn (notches, positive away from the user) at client (x, y).
  void InjectWheel(int x, int y, int notches);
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

  void OnHoverTimer();
  void ForgetControl(Control* control);

  uint64_t id_ = 0;
  WindowHandle window_ = 0;
  std::function<void(const std::function<void()>&)> runner_;
  std::vector<MessageFilter> filters_;
  Rect caption_;
  bool first_layout_done_ = false;
  uint64_t focus_needed_id_ = 0;
  bool focus_needed_ = false;
  int hover_x_ = 0, hover_y_ = 0;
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

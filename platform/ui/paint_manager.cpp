/*
 * Routes a window's messages and injected input to a tree of controls, and carries notifications
 * about those controls to the registered notifiers. MessageHandler unpacks a message and calls an
 * Inject method, which opens a Scope, finds its target by hit test, focus or capture, and sends it
 * an event. Hit tests run a pending layout first, so they read current positions. Focus, hover and
 * capture are kept as control ids and resolved at use, because an event handler may remove
 * controls. Timer callbacks carry ids too and find their manager through a per-thread list.
 */
#include "platform/ui/paint_manager.h"

#include <algorithm>
#include <mutex>

#include <atomic>

#include "platform/ui/containers.h"
#include "platform/ui/messages.h"
#include "platform/ui/timers.h"
#include "platform/ui/trace.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// Logs each `what` once per process. The list compares and keeps the pointers, not the text, so
// callers must pass strings that live as long as the process, such as literals.
void RefuseNull(const char* what) {
  static std::mutex mu;
  static std::vector<const char*> logged;
  std::lock_guard<std::mutex> lock(mu);
  if (std::find(logged.begin(), logged.end(), what) != logged.end()) return;
  logged.push_back(what);
  Log(LogLevel::kError, std::string(what) + " with a null control refused");
}


// Starts at 1, so FromId(0) finds nothing; atomic because managers on different threads draw from
// the same sequence.
std::atomic<uint64_t> g_next_manager{1};

// One list per thread: FromId finds only managers constructed on the calling thread, and a manager
// must be destroyed on that same thread to leave its list.
std::vector<PaintManager*>& Managers() {
  thread_local std::vector<PaintManager*> all;
  return all;
}

thread_local uint32_t t_modifiers = 0;

// The kind is part of each TimerKey. It keeps a control's own timer with id 1 apart from the
// manager's hover timer, which also has id 1.
constexpr uint32_t kControlTimer = 1;
constexpr uint32_t kInternalTimer = 2;
constexpr uint32_t kHoverTimerId = 1;

UIEvent PointerEvent(EventType type, int x, int y) {
  UIEvent ev;
  ev.type = type;
  ev.x = x;
  ev.y = y;
  return ev;
}

}  // namespace

uint32_t KeyModifiers() { return t_modifiers; }
void SetKeyModifiers(uint32_t modifiers) { t_modifiers = modifiers; }

PaintManager::PaintManager() : id_(g_next_manager.fetch_add(1)) { Managers().push_back(this); }

PaintManager::~PaintManager() {
  auto& all = Managers();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  StopTimersOf(kControlTimer, id_);
  StopTimersOf(kInternalTimer, id_);
  // Held above zero so that controls released while the tree is destroyed go to graveyard_ for the
  // loop below, and a Scope ending inside a destructor cannot start a reaping of its own.
  ++depth_;
  delete root_;
  for (Control* c : graveyard_) delete c;
}

// Null once the manager is destroyed, which is how a delayed callback notices that it has nothing
// left to act on.
PaintManager* PaintManager::FromId(uint64_t id) {
  for (PaintManager* m : Managers())
    if (m->id_ == id) return m;
  return nullptr;
}

bool PaintManager::AnyAsyncNotifications() {
  for (PaintManager* m : Managers())
    if (!m->async_.empty()) return true;
  return false;
}

bool PaintManager::DeliverAllAsyncNotifications() {
  bool any = false;
  // Ids are gathered first because a delivery may create or destroy managers, which would change
  // the list being walked.
  std::vector<uint64_t> ids;
  for (PaintManager* m : Managers())
    if (!m->async_.empty()) ids.push_back(m->id_);
  for (uint64_t id : ids) {
    PaintManager* m = FromId(id);  // an earlier delivery may have ended it
    if (!m || m->async_.empty()) continue;
    any = true;
    m->RunInMessage([id] {
      if (PaintManager* again = FromId(id)) again->DeliverAsyncNotifications();
    });
  }
  return any;
}

void PaintManager::RunInMessage(const std::function<void()>& f) {
  if (runner_) runner_(f);
  else f();
}

// The Scope makes Release queue the old tree, so it stays allocated until the new one is attached.
// root_ is cleared before the old tree is detached, so lookups made meanwhile do not start from
// it. `root` must not be the current root, since that one is queued for deletion here; null just
// leaves the manager without a tree.
void PaintManager::AttachRoot(Control* root) {
  Scope scope(this);
  if (root_) {
    Control* old = root_;
    root_ = nullptr;
    old->SetManager(nullptr, nullptr, false);
    Release(old);
  }
  root_ = root;
  if (root_) root_->SetManager(this, nullptr, true);
  need_update_ = true;
}

Control* PaintManager::FindControl(const std::string& name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end() || it->second.empty()) return nullptr;
  const std::vector<Control*>& same = it->second;
  // Without a root there is no tree order to go by, so the control registered first under the name
  // is the answer.
  if (same.size() == 1 || !root_) return same.front();
  // Several of one name: the first in tree order, as the layout reads.
  return root_->FindInTree([&same](Control* c) { return std::find(same.begin(), same.end(), c) != same.end(); });
}

Control* PaintManager::FindById(uint64_t id) const {
  if (id == 0) return nullptr;
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

void PaintManager::Register(Control* c) {
  by_id_[c->Id()] = c;
  if (!c->GetName().empty()) by_name_[c->GetName()].push_back(c);
}

// Finds the name list through the control's current name, so a name change must have gone through
// Rename, or a stale pointer would stay in by_name_. Once the id is erased, FindById answers null,
// and waiting notifications and timer ticks for this control come to nothing.
void PaintManager::Unregister(Control* c) {
  ForgetControl(c);
  by_id_.erase(c->Id());
  if (!c->GetName().empty()) {
    auto it = by_name_.find(c->GetName());
    if (it != by_name_.end()) {
      auto& v = it->second;
      v.erase(std::remove(v.begin(), v.end(), c), v.end());
      if (v.empty()) by_name_.erase(it);
    }
  }
}

// Expects the control to carry its new name already: the old entry is found by `old_name`, the new
// one is made from GetName(). An empty name on either side has no entry.
void PaintManager::Rename(Control* c, const std::string& old_name) {
  if (!old_name.empty()) {
    auto it = by_name_.find(old_name);
    if (it != by_name_.end()) {
      auto& v = it->second;
      v.erase(std::remove(v.begin(), v.end(), c), v.end());
      if (v.empty()) by_name_.erase(it);
    }
  }
  if (!c->GetName().empty()) by_name_[c->GetName()].push_back(c);
}

void PaintManager::Release(Control* c) {
  if (depth_ > 0) graveyard_.push_back(c);
  else delete c;
}

void PaintManager::EndScope() {
  if (--depth_ > 0) return;
  ++depth_;  // what the destructors do must not re-enter the reaping
  // Deleting a control may release further ones, which land in graveyard_ again because depth_ is
  // above zero. Each batch is swapped out so the vector being walked does not change, and the loop
  // runs until a batch adds nothing.
  while (!graveyard_.empty()) {
    std::vector<Control*> dead;
    dead.swap(graveyard_);
    for (Control* c : dead) delete c;
  }
  --depth_;
}

void PaintManager::Deliver(Notify& n) {
  Scope scope(this);
  trace::NotifyEvent(*this, n);
  // A notifier added during delivery waits for the next notification.
  const size_t count = notifiers_.size();
  for (size_t i = 0; i < count && i < notifiers_.size(); ++i) {
    // Copied because AddNotifier during the call may reallocate notifiers_ and move the function
    // away while it runs.
    Notifier fn = notifiers_[i];
    fn(n);
  }
}

// The asynchronous form keeps the sender's id instead of its pointer, so a sender removed before
// delivery is noticed. The direct form passes one Notify by reference to the notifiers in turn, so
// a change made by one is seen by the next.
void PaintManager::SendNotify(Control* control, const std::string& type, uintptr_t wparam, intptr_t lparam,
                              bool async) {
  if (!control) return RefuseNull("SendNotify");
  if (async) {
    async_.push_back(Pending{type, control->Id(), wparam, lparam});
    return;
  }
  Notify n{type, control, wparam, lparam};
  Deliver(n);
}

bool PaintManager::DeliverAsyncNotifications() {
  if (async_.empty()) return false;
  Scope scope(this);
  std::vector<Pending> batch;
  // Emptying the queue first makes notifications sent by these notifiers wait for the next call,
  // so the loop ends even if each delivery queues another.
  batch.swap(async_);
  for (Pending& p : batch) {
    Control* sender = FindById(p.sender);
    if (!sender) continue;  // removed since it was sent
    Notify n{p.type, sender, p.wparam, p.lparam};
    Deliver(n);
  }
  return true;
}

void PaintManager::SetFocus(Control* control) {
  Scope scope(this);
  Control* old = GetFocus();
  if (old == control) return;
  // Cleared before the event, so GetFocus() is null while the old control handles kKillFocus.
  focus_id_ = 0;
  if (old) {
    UIEvent ev;
    ev.type = EventType::kKillFocus;
    old->DoEvent(ev);
  }
  // Checked only after kKillFocus, whose handler may have removed, hidden or disabled `control`.
  // If the check fails, the old control has still lost the focus and nobody holds it.
  if (control && control->GetManager() == this && control->IsVisible() && control->IsEnabled()) {
    focus_id_ = control->Id();
    UIEvent ev;
    ev.type = EventType::kSetFocus;
    control->DoEvent(ev);
  }
}

void PaintManager::SetClientSize(Size s) {
  client_ = s;
  need_update_ = true;
}

void PaintManager::UpdateLayoutIfNeeded() {
  if (need_update_ && root_) {
    // Cleared before SetPos, so a NeedUpdate() raised during positioning is kept for the next
    // pass.
    need_update_ = false;
    Rect p = root_->GetPadding();
    // With a client size of 200 by 100 and a padding of 5 on each side, the root gets 5, 5, 195,
    // 95.
    root_->SetPos(Rect{p.left, p.top, client_.cx - p.right, client_.cy - p.bottom});
    if (!first_layout_done_) {
      first_layout_done_ = true;
      SendNotify(root_, "windowinit", 0, 0, true);
    }
  }
  if (focus_needed_ && root_) {
    focus_needed_ = false;
    Control* target = FindById(focus_needed_id_);
    // The id is 0 when no control was named, and a named one may be gone by now. In both cases the
    // first tab control gets the focus, but only if no other control has it.
    if (target) SetFocus(target);
    else if (!GetFocus()) SetNextTabControl(true);
  }
}

void PaintManager::SetFocusNeeded(Control* control) {
  focus_needed_ = true;
  focus_needed_id_ = control ? control->Id() : 0;
}

bool PaintManager::SetNextTabControl(bool forward) {
  if (!root_) return false;
  std::vector<Control*> order;
  // The predicate returns false for each control, so FindInTree visits the whole tree and serves
  // only to collect the candidates in order.
  root_->FindInTree([&](Control* c) {
    if (c->IsFocusable() && c->IsVisible() && c->IsEnabled()) order.push_back(c);
    return false;
  });
  if (order.empty()) return false;
  Control* focus = GetFocus();
  auto it = std::find(order.begin(), order.end(), focus);
  size_t next;
  if (it == order.end()) next = forward ? 0 : order.size() - 1;
  else {
    const size_t at = static_cast<size_t>(it - order.begin());
    // Adding the size before subtracting keeps the unsigned value from wrapping. With three
    // controls, forward from 2 gives 3 % 3 = 0, and backward from 0 gives 2 % 3 = 2.
    next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
  }
  SetFocus(order[next]);
  // False when the focus handlers moved the focus elsewhere or the target became unfit for it.
  return GetFocus() == order[next];
}

// Drops what the manager holds by this control's id, without sending it kKillFocus or kMouseLeave.
// The hover timer is keyed to control id 0, so stopping the control's own timers does not reach it
// and it is stopped separately.
void PaintManager::ForgetControl(Control* c) {
  StopTimersOf(kControlTimer, id_, c->Id(), false);
  if (focus_id_ == c->Id()) focus_id_ = 0;
  if (hover_id_ == c->Id()) {
    hover_id_ = 0;
    StopTimer(TimerKey{id_, 0, kHoverTimerId, kInternalTimer});
  }
  if (capture_id_ == c->Id()) capture_id_ = 0;
}

bool PaintManager::SetTimer(Control* control, uint32_t id, uint32_t ms) {
  if (!control) {
    RefuseNull("SetTimer");
    return false;
  }
  // A tick finds its control through FindById, so a control not registered here could never
  // receive one.
  if (FindById(control->Id()) != control) return false;
  const uint64_t manager = id_, cid = control->Id();
  // The callback captures ids, never pointers, since manager and control may both be gone at a
  // tick. It looks them up before entering RunInMessage, where a failure stops the timer, and
  // again inside it. The control reads the timer id from ev.key.
  StartTimer(TimerKey{manager, cid, id, kControlTimer}, ms, [manager, cid, id] {
    PaintManager* m = FromId(manager);
    if (!m || !m->FindById(cid)) {
      StopTimer(TimerKey{manager, cid, id, kControlTimer});
      return;
    }
    m->RunInMessage([manager, cid, id] {
      PaintManager* again = FromId(manager);
      Control* c = again ? again->FindById(cid) : nullptr;
      if (!c) return;
      Scope scope(again);
      UIEvent ev;
      ev.type = EventType::kTimer;
      ev.key = id;
      c->DoEvent(ev);
    });
  });
  return true;
}

bool PaintManager::KillTimer(Control* control, uint32_t id) {
  if (!control) {
    RefuseNull("KillTimer");
    return false;
  }
  return StopTimer(TimerKey{id_, control->Id(), id, kControlTimer});
}

void PaintManager::KillTimers(Control* control) {
  if (!control) return RefuseNull("KillTimer");
  StopTimersOf(kControlTimer, id_, control->Id(), false);
}

// Each filter writes to a local, so `result` may be null and is changed only when a filter takes
// the message. The count is fixed at the start: a filter added by a running one first sees the
// next message.
bool PaintManager::RunMessageFilters(uint32_t code, uint64_t wparam, int64_t lparam, int64_t* result) {
  const size_t count = filters_.size();
  for (size_t i = 0; i < count && i < filters_.size(); ++i) {
    MessageFilter f = filters_[i];
    int64_t r = 0;
    if (f(code, wparam, lparam, &r)) {
      if (result) *result = r;
      return true;
    }
  }
  return false;
}

// In a client area 800 wide, a caption of 10,0,100,30 covers x from 10 to 699 and y from 0 to 29.
bool PaintManager::IsCaptionAt(int x, int y) {
  // The layout's caption "l,t,r,b": left and right are insets from the
  // client edges, top and bottom lines from the top ("0,0,0,30": the top 30
  // pixels across the whole width).
  if (x < caption_.left || x >= client_.cx - caption_.right || y < caption_.top || y >= caption_.bottom) return false;
  Control* hit = FindControlAt(x, y);
  if (!hit) return true;
  // Buttons, options and edits in the caption keep their clicks.
  return !hit->IsFocusable() && !hit->GetInterface("Button");
}

void PaintManager::OnHoverTimer() {
  // Stopped at its first tick, so one rest of the pointer gives one kMouseHover.
  StopTimer(TimerKey{id_, 0, kHoverTimerId, kInternalTimer});
  Control* c = GetHover();
  if (!c) return;
  Scope scope(this);
  UIEvent ev = PointerEvent(EventType::kMouseHover, hover_x_, hover_y_);
  SendEvent(c, ev);
}

bool PaintManager::MessageHandler(uint32_t code, uint64_t wparam, int64_t lparam, int64_t* result) {
  if (result) *result = 0;
  const int x = LowWordSigned(lparam), y = HighWordSigned(lparam);
  switch (code) {
    case WM_SIZE:
      // The words were read as signed: a width of 40000 arrives as -25536, and the mask restores
      // it. Minimising keeps the last client size, so the tree is not laid out for an empty area.
      if (wparam != kSizeMinimized) SetClientSize(Size{x & 0xFFFF, y & 0xFFFF});
      return false;  // the window's default sees it too
    case WM_MOUSEMOVE: {
      const uint64_t before = hover_id_;
      // A message repeating the same point over the same control does not start the timer again,
      // so the rest already being timed goes on.
      const bool moved = x != hover_x_ || y != hover_y_;
      hover_x_ = x;
      hover_y_ = y;
      InjectMouseMove(x, y);
      if (hover_id_ && (moved || hover_id_ != before)) {
        // Hover is told after the pointer rested on one control for kHoverMs.
        const uint64_t manager = id_;
        StartTimer(TimerKey{id_, 0, kHoverTimerId, kInternalTimer}, kHoverMs, [manager] {
          PaintManager* m = FromId(manager);
          if (!m) return;
          m->RunInMessage([manager] {
            if (PaintManager* again = FromId(manager)) again->OnHoverTimer();
          });
        });
      } else if (!hover_id_) {
        StopTimer(TimerKey{id_, 0, kHoverTimerId, kInternalTimer});
      }
      return true;
    }
    case WM_MOUSELEAVE:
      StopTimer(TimerKey{id_, 0, kHoverTimerId, kInternalTimer});
      // With a padding of zero or more the root starts at 0 or beyond, so this point hits nothing
      // and the hovered control gets its kMouseLeave.
      InjectMouseMove(-1, -1);
      return true;
    case WM_LBUTTONDOWN:
      InjectButtonDown(x, y, false);
      return true;
    case WM_LBUTTONUP:
      InjectButtonUp(x, y);
      return true;
    case WM_LBUTTONDBLCLK:
      InjectDoubleClick(x, y);
      return true;
    case WM_RBUTTONDOWN:
      InjectButtonDown(x, y, true);
      return true;
    case WM_RBUTTONUP:
      InjectRightButtonUp(x, y);
      return true;
    case WM_CHAR:
      InjectChar(static_cast<uint32_t>(wparam));
      return true;
    case WM_KEYDOWN:
      // Tab is spent on moving the focus, so controls do not see it as a key event; Shift reverses
      // the direction.
      if (wparam == VK_TAB) {
        SetNextTabControl((KeyModifiers() & kModShift) == 0);
        return true;
      }
      InjectKeyDown(static_cast<uint32_t>(wparam), KeyModifiers());
      return true;
    case WM_MOUSEWHEEL: {
      // The point is on the screen: the window's origin makes it a client one.
      int cx = x, cy = y;
      if (Window* w = Window::FromHandle(window_)) {
        cx -= w->GetWindowRect().left;
        cy -= w->GetWindowRect().top;
      }
      // The turn is a signed 16-bit value, 120 to a notch: 240 gives 2, and 0xFF88 reads as -120
      // and gives -1. A turn of less than 120 divides to 0.
      InjectWheel(cx, cy, static_cast<int16_t>((wparam >> 16) & 0xFFFF) / 120);
      return true;
    }
    default:
      return false;
  }
}

void PaintManager::InjectWheel(int x, int y, int notches) {
  Scope scope(this);
  Control* c = FindControlAt(x, y);
  if (!c) return;
  UIEvent ev = PointerEvent(EventType::kScrollWheel, x, y);
  ev.wheel = notches;
  SendEvent(c, ev);
}

const FontSpec& PaintManager::GetFont(int index) const {
  if (index >= 0 && index < static_cast<int>(fonts_.size())) return fonts_[index];
  return default_font_;
}

// A control that is not mouse-enabled is passed through, and if nothing below it takes the point,
// the nearest mouse-enabled ancestor on the path is the answer. Only the topmost child at each
// level is followed; siblings beneath it are not tried.
Control* PaintManager::FindControlAt(int x, int y) {
  UpdateLayoutIfNeeded();
  Control* hit = nullptr;
  // Walks down: the last shown child under the point wins (float ones lie on top).
  Control* at = root_;
  while (at && at->IsVisible() && at->GetPos().Contains(x, y)) {
    if (at->IsMouseEnabled()) hit = at;
    // The cast checks nothing, so GetInterface("Container") must yield a pointer to the Container
    // part itself.
    auto* box = static_cast<Container*>(at->GetInterface("Container"));
    if (!box || !at->IsMouseChildEnabled()) break;
    Control* next = nullptr;
    for (int i = box->GetCount() - 1; i >= 0; --i) {
      Control* c = box->GetItemAt(i);
      if (c->IsVisible() && c->GetPos().Contains(x, y)) { next = c; break; }
    }
    at = next;
  }
  return hit;
}

// A null target is ignored, so characters and keys go nowhere while no control has the focus.
void PaintManager::SendEvent(Control* target, UIEvent& ev) {
  if (target) target->DoEvent(ev);
}

void PaintManager::InjectButtonDown(int x, int y, bool right) {
  Scope scope(this);
  Control* c = FindControlAt(x, y);
  if (!c || !c->IsEnabled()) return;
  if (c->IsFocusable()) SetFocus(c);
  if (!c->GetManager()) return;  // removed by the focus change
  // Only a left press captures. A right press clears an earlier capture, so a left release after
  // it reaches no control.
  capture_id_ = right ? 0 : c->Id();
  UIEvent ev = PointerEvent(right ? EventType::kRightButtonDown : EventType::kButtonDown, x, y);
  SendEvent(c, ev);
}

// Goes to the control that took the press, wherever the pointer is by now. If that control was
// removed in between, ForgetControl has cleared the capture and the release is dropped.
void PaintManager::InjectButtonUp(int x, int y) {
  Scope scope(this);
  Control* c = FindById(capture_id_);
  capture_id_ = 0;
  if (!c) return;
  UIEvent ev = PointerEvent(EventType::kButtonUp, x, y);
  SendEvent(c, ev);
}

void PaintManager::InjectRightButtonUp(int x, int y) {
  Scope scope(this);
  Control* c = FindControlAt(x, y);
  if (!c || !c->IsEnabled()) return;
  UIEvent ev = PointerEvent(EventType::kRightButtonUp, x, y);
  SendEvent(c, ev);
}

void PaintManager::InjectDoubleClick(int x, int y) {
  Scope scope(this);
  Control* c = FindControlAt(x, y);
  if (!c || !c->IsEnabled()) return;
  UIEvent ev = PointerEvent(EventType::kDoubleClick, x, y);
  SendEvent(c, ev);
}

void PaintManager::InjectMouseMove(int x, int y) {
  Scope scope(this);
  Control* c = FindControlAt(x, y);
  uint64_t id = c ? c->Id() : 0;
  if (id == hover_id_) return;
  if (Control* old = FindById(hover_id_)) {
    UIEvent ev;
    ev.type = EventType::kMouseLeave;
    SendEvent(old, ev);
  }
  hover_id_ = id;
  // The kMouseLeave handler may have removed `c`; the Scope keeps it allocated, so its manager can
  // still be asked for.
  if (c && c->GetManager()) {
    UIEvent ev = PointerEvent(EventType::kMouseEnter, x, y);
    SendEvent(c, ev);
  }
}

void PaintManager::InjectChar(uint32_t ch) {
  Scope scope(this);
  UIEvent ev;
  ev.type = EventType::kChar;
  ev.key = ch;
  SendEvent(GetFocus(), ev);
}

void PaintManager::InjectKeyDown(uint32_t key, uint32_t modifiers) {
  Scope scope(this);
  UIEvent ev;
  ev.type = EventType::kKeyDown;
  ev.key = key;
  ev.modifiers = modifiers;
  SendEvent(GetFocus(), ev);
}

// Layout comes first because the centre is taken from the control's position. The hit test must
// answer `control` itself, so one that is hidden, covered, or has a mouse-enabled child at its
// centre gives false. True means the press was injected; a disabled control still gets no event.
bool PaintManager::Click(Control* control) {
  if (!control) {
    RefuseNull("Click");
    return false;
  }
  UpdateLayoutIfNeeded();
  const Rect r = control->GetPos();
  int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  if (FindControlAt(x, y) != control) return false;
  InjectButtonDown(x, y);
  InjectButtonUp(x, y);
  return true;
}

}  // namespace platform::ui

#include "platform/ui/paint_manager.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/containers.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {
namespace {

void RefuseNull(const char* what) {
  static std::mutex mu;
  static std::vector<const char*> logged;
  std::lock_guard<std::mutex> lock(mu);
  if (std::find(logged.begin(), logged.end(), what) != logged.end()) return;
  logged.push_back(what);
  Log(LogLevel::kError, std::string(what) + " with a null control refused");
}


UIEvent PointerEvent(EventType type, int x, int y) {
  UIEvent ev;
  ev.type = type;
  ev.x = x;
  ev.y = y;
  return ev;
}

}  // namespace

PaintManager::PaintManager() = default;

PaintManager::~PaintManager() {
  ++depth_;
  delete root_;
  for (Control* c : graveyard_) delete c;
}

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
  return it == by_name_.end() || it->second.empty() ? nullptr : it->second.front();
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

void PaintManager::Unregister(Control* c) {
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
  while (!graveyard_.empty()) {
    std::vector<Control*> dead;
    dead.swap(graveyard_);
    for (Control* c : dead) delete c;
  }
  --depth_;
}

void PaintManager::Deliver(Notify& n) {
  Scope scope(this);
  // A notifier added during delivery waits for the next notification.
  const size_t count = notifiers_.size();
  for (size_t i = 0; i < count && i < notifiers_.size(); ++i) {
    Notifier fn = notifiers_[i];
    fn(n);
  }
}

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
  focus_id_ = 0;
  if (old) {
    UIEvent ev;
    ev.type = EventType::kKillFocus;
    old->DoEvent(ev);
  }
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
  if (!need_update_ || !root_) return;
  need_update_ = false;
  Rect p = root_->GetPadding();
  root_->SetPos(Rect{p.left, p.top, client_.cx - p.right, client_.cy - p.bottom});
}

const FontSpec& PaintManager::GetFont(int index) const {
  if (index >= 0 && index < static_cast<int>(fonts_.size())) return fonts_[index];
  return default_font_;
}

Control* PaintManager::FindControlAt(int x, int y) {
  UpdateLayoutIfNeeded();
  Control* hit = nullptr;
  // Walks down: the last shown child under the point wins (float ones lie on top).
  Control* at = root_;
  while (at && at->IsVisible() && at->GetPos().Contains(x, y)) {
    if (at->IsMouseEnabled()) hit = at;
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

void PaintManager::SendEvent(Control* target, UIEvent& ev) {
  if (target) target->DoEvent(ev);
}

void PaintManager::InjectButtonDown(int x, int y, bool right) {
  Scope scope(this);
  Control* c = FindControlAt(x, y);
  if (!c || !c->IsEnabled()) return;
  if (c->IsFocusable()) SetFocus(c);
  if (!c->GetManager()) return;  // removed by the focus change
  capture_id_ = right ? 0 : c->Id();
  UIEvent ev = PointerEvent(right ? EventType::kRightButtonDown : EventType::kButtonDown, x, y);
  SendEvent(c, ev);
}

void PaintManager::InjectButtonUp(int x, int y) {
  Scope scope(this);
  Control* c = FindById(capture_id_);
  capture_id_ = 0;
  if (!c) return;
  UIEvent ev = PointerEvent(EventType::kButtonUp, x, y);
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

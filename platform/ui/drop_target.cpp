/*
 * Keeps one drop target per window and turns drag phases into calls on it, so that a target is
 * entered before it gets any other call. Registering also hooks the window's messages, so the
 * entry disappears when the window is destroyed. Each delivery is recorded with its resulting
 * effect, even when no target is there.
 */
#include "platform/ui/drop_target.h"

#include <map>

#include "platform/ui/file_list.h"
#include "platform/ui/messages.h"
#include "platform/ui/service_log.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// The target is not owned and must outlive its registration; `hook` is the id needed to take the
// window hook off again.
struct Registration {
  DropTarget* target = nullptr;
  uint64_t hook = 0;
  bool inside = false;  // between enter and leave or drop
  DragData last;
};

std::map<WindowHandle, Registration>& Targets() {
  // One map per thread: registering, revoking and delivering for a window must happen on the same
  // thread.
  thread_local std::map<WindowHandle, Registration> targets;
  return targets;
}

const char* PhaseName(DragPhase p) {
  switch (p) {
    case DragPhase::kEnter: return "enter";
    case DragPhase::kOver: return "over";
    case DragPhase::kLeave: return "leave";
    case DragPhase::kDrop: return "drop";
  }
  return "";
}

}  // namespace

bool RegisterDropTarget(WindowHandle window, DropTarget* target) {
  Window* w = Window::FromHandle(window);
  if (!w || !target) return false;
  // Takes off an earlier registration's hook first, so hooks don't pile up on the window.
  RevokeDropTarget(window);
  Registration r;
  r.target = target;
  // Captures the handle, not the map entry, which may be gone by the time a message arrives.
  r.hook = w->AddProcedureHook([window](WindowMessage& m, const ProcedureNext& next) {
    if (m.code == WM_DESTROY) Targets().erase(window);  // the window's hooks go with it
    return next(m);
  });
  Targets()[window] = r;
  return true;
}

bool RevokeDropTarget(WindowHandle window) {
  auto it = Targets().find(window);
  if (it == Targets().end()) return false;
  if (Window* w = Window::FromHandle(window)) w->RemoveProcedureHook(it->second.hook);
  Targets().erase(it);
  return true;
}

bool ParseDragPhase(const std::string& name, DragPhase* phase) {
  // Searches PhaseName's own words, so both directions share one spelling; a new phase must be
  // added here too.
  for (DragPhase p : {DragPhase::kEnter, DragPhase::kOver, DragPhase::kLeave, DragPhase::kDrop})
    if (name == PhaseName(p)) {
      *phase = p;
      return true;
    }
  return false;
}

uint32_t DeliverDrag(WindowHandle window, DragPhase phase, const std::vector<std::string>& files, Point point,
                     uint32_t key_state) {
  Json::Value e;
  e["window"] = static_cast<Json::UInt64>(window);
  e["x"] = point.x;
  e["y"] = point.y;
  auto it = Targets().find(window);
  if (it == Targets().end() || !Window::FromHandle(window)) {
    e["effect"] = 0;
    RecordServiceUse("drop", PhaseName(phase), e);
    return DropEffect::kNone;
  }
  DragData data{CleanFileList(files, "drop"), point, key_state};
  Json::Value list(Json::arrayValue);
  for (const auto& f : data.files) list.append(f);
  e["files"] = list;
  // The target may revoke itself or destroy its window in any call: look it up again after each.
  auto target = [window]() -> Registration* {
    auto i = Targets().find(window);
    return i == Targets().end() ? nullptr : &i->second;
  };
  uint32_t effect = DropEffect::kNone;
  Registration* r = &it->second;
  if (phase == DragPhase::kLeave) {
    if (r->inside) {
      // Cleared before the call, because the target may remove its registration inside DragLeave.
      r->inside = false;
      r->target->DragLeave();
    }
  } else {
    // A drag whose first phase is over or drop still gets DragEnter. A first drop thus calls
    // DragEnter and, if the registration survives, Drop, whose effect is the one returned.
    if (!r->inside) {
      r->inside = true;
      r->last = data;
      effect = r->target->DragEnter(data);
      r = target();
    } else if (phase == DragPhase::kEnter || phase == DragPhase::kOver) {
      effect = r->target->DragOver(data);
      r = target();
    }
    if (r && phase == DragPhase::kDrop) {
      // Written before Drop, since `r` may dangle once the target has run.
      r->inside = false;
      effect = r->target->Drop(data);
    }
  }
  e["effect"] = effect;
  RecordServiceUse("drop", PhaseName(phase), e);
  return effect;
}

}  // namespace platform::ui

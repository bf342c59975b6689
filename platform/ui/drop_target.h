#pragma once
// Files dragged onto a window. A window registers one target; the backend
// (or a test, headless) delivers enter, over, leave and drop with the file
// list (whole paths, names that are not UTF-8 skipped; see file_list.h),
// the screen point and the key state, and the target answers the effect.
// A window's registration goes with the window.
//
// For the UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/backend.h"

namespace platform::ui {

namespace DropEffect {
constexpr uint32_t kNone = 0;
constexpr uint32_t kCopy = 1;
constexpr uint32_t kMove = 2;
constexpr uint32_t kLink = 4;
}  // namespace DropEffect

struct DragData {
  std::vector<std::string> files;
  Point point;             // on the screen
  uint32_t key_state = 0;  // kModShift | kModControl | kModAlt
};

class DropTarget {
 public:
  virtual ~DropTarget() = default;
  virtual uint32_t DragEnter(const DragData& data) = 0;
  virtual uint32_t DragOver(const DragData& data) = 0;
  virtual void DragLeave() = 0;
  virtual uint32_t Drop(const DragData& data) = 0;
};

// The target stays the caller's; it must outlive the registration (revoke it,
// or destroy the window, first). False for a handle naming no window here.
bool RegisterDropTarget(WindowHandle window, DropTarget* target);
bool RevokeDropTarget(WindowHandle window);

enum class DragPhase { kEnter, kOver, kLeave, kDrop };
bool ParseDragPhase(const std::string& name, DragPhase* phase);  // "enter", "over", "leave", "drop"

// What a backend calls as the user drags; the target's effect (kNone when the
// window has no target). Recorded (service "drop"). A drag that enters a
// window ends there with leave or drop; over or drop without an enter
// enters first, so the target always sees a whole drag.
uint32_t DeliverDrag(WindowHandle window, DragPhase phase, const std::vector<std::string>& files, Point point,
                     uint32_t key_state);

}  // namespace platform::ui

/*
 * Keeps windows as plain records in a map and shadows in a multimap, both under one mutex. Deliver
 * takes a window's procedure out of its record under the lock but runs it unlocked, so a procedure
 * can call back into this class and even destroy its own window. A shadow starts under key 0 in
 * NewShadow, moves to its owner when Create calls AttachShadow, and is freed with that window or
 * by ReleaseAllShadows.
 */
#include "platform/uithread/headless_windows.h"

#include <utility>

namespace platform {

// A shadow without pixels: it only records itself under its owner.
class HeadlessWindows::Shadow : public WindowShadow {
 public:
  explicit Shadow(HeadlessWindows* system) : system_(system) {}
  // The corner widths are ignored, as nothing is drawn. A later call with another owner moves the
  // shadow there.
  bool Create(WindowHandle owner, const wchar_t* image, int, int, int, int) override {
    if (!image) return false;
    system_->AttachShadow(this, owner);
    return true;
  }

 private:
  HeadlessWindows* const system_;
};

HeadlessWindows::~HeadlessWindows() { ReleaseAllShadows(); }

WindowHandle HeadlessWindows::CreateWindow(const Rect& rect, WindowProcedure procedure) {
  const ThreadId owner = AttachCurrentThread();
  const WindowHandle handle = NewWindowHandle();
  Record record;
  record.owner = owner;
  record.rect = rect;
  // Shared so that Deliver can hold the procedure past the window's end.
  record.procedure = std::make_shared<const WindowProcedure>(std::move(procedure));
  std::lock_guard<std::mutex> lock(mu_);
  windows_.emplace(handle, std::move(record));
  return handle;
}

bool HeadlessWindows::DestroyWindow(WindowHandle window) {
  // Both are declared outside the locked block: freeing a procedure runs the destructors of
  // whatever it captured, and one that called back in here would block on mu_, which is not
  // recursive.
  Record gone;
  std::vector<std::unique_ptr<Shadow>> freed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    gone = std::move(it->second);
    windows_.erase(it);
    // Window 0 never gets this far, so shadows not yet attached are not swept up.
    auto range = shadows_.equal_range(window);
    for (auto s = range.first; s != range.second; ++s) freed.push_back(std::move(s->second));
    shadows_.erase(range.first, range.second);
  }
  return true;  // the procedure and the shadows are freed here, unlocked
}

bool HeadlessWindows::IsWindow(WindowHandle window) { return OwnerThread(window) != 0; }

bool HeadlessWindows::SetWindowRect(WindowHandle window, const Rect& rect) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  it->second.rect = rect;
  return true;
}

void HeadlessWindows::SetScreenSize(int width, int height) {
  std::lock_guard<std::mutex> lock(mu_);
  screen_ = ScreenSize{width, height};
  if (!work_area_set_) work_area_ = Rect{0, 0, width, height};
}

void HeadlessWindows::SetWorkArea(const Rect& area) {
  std::lock_guard<std::mutex> lock(mu_);
  work_area_ = area;
  work_area_set_ = true;
}

Rect HeadlessWindows::GetWorkArea() {
  std::lock_guard<std::mutex> lock(mu_);
  return work_area_;
}

void HeadlessWindows::SetCursorPos(int x, int y) {
  std::lock_guard<std::mutex> lock(mu_);
  cursor_x_ = x;
  cursor_y_ = y;
}

void HeadlessWindows::GetCursorPos(int* x, int* y) {
  std::lock_guard<std::mutex> lock(mu_);
  if (x) *x = cursor_x_;
  if (y) *y = cursor_y_;
}

size_t HeadlessWindows::ShadowCount(WindowHandle owner) {
  // Key 0 holds the unattached shadows, which belong to no window.
  if (owner == 0) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  return shadows_.count(owner);
}

void HeadlessWindows::ReleaseAllShadows() {
  // Declared before the lock, so it is destroyed after it and the shadows die unlocked.
  std::multimap<WindowHandle, std::unique_ptr<Shadow>> freed;
  std::lock_guard<std::mutex> lock(mu_);
  freed.swap(shadows_);
}

ThreadId HeadlessWindows::OwnerThread(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.owner;
}

bool HeadlessWindows::GetWindowRect(WindowHandle window, Rect* rect) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  if (rect) *rect = it->second.rect;
  return true;
}

bool HeadlessWindows::MoveWindow(WindowHandle window, int x, int y) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  Rect& r = it->second.rect;
  // Taken before r is overwritten: {10, 20, 110, 70} moved to (0, 0) becomes {0, 0, 100, 50}.
  const int width = r.Width();
  const int height = r.Height();
  r = Rect{x, y, x + width, y + height};
  return true;
}

ScreenSize HeadlessWindows::GetScreenSize() {
  std::lock_guard<std::mutex> lock(mu_);
  return screen_;
}

bool HeadlessWindows::Deliver(WindowMessage& message, int64_t* result) {
  std::shared_ptr<const WindowProcedure> procedure;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(message.window);
    if (it == windows_.end()) return false;
    procedure = it->second.procedure;
  }
  // An empty procedure answers 0 and still counts as delivered.
  const int64_t answer = *procedure ? (*procedure)(message) : 0;
  if (result) *result = answer;
  return true;
}

WindowShadow* HeadlessWindows::NewShadow() {
  auto shadow = std::make_unique<Shadow>(this);
  Shadow* raw = shadow.get();
  std::lock_guard<std::mutex> lock(mu_);
  // The map owns the shadow from here on; the caller gets a bare pointer it must not delete.
  shadows_.emplace(0, std::move(shadow));
  return raw;
}

void HeadlessWindows::AttachShadow(Shadow* shadow, WindowHandle owner) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = shadows_.begin(); it != shadows_.end(); ++it) {
    if (it->second.get() != shadow) continue;
    if (it->first == owner) return;
    // A map key cannot be changed in place, so the shadow is taken out and put back under the new
    // one.
    std::unique_ptr<Shadow> moved = std::move(it->second);
    shadows_.erase(it);
    shadows_.emplace(owner, std::move(moved));
    return;
  }
}

HeadlessWindows& DefaultHeadlessWindows() {
  static HeadlessWindows* system = new HeadlessWindows;
  return *system;
}

}  // namespace platform

/*
 * Keeps the calling thread's windows in stacking order and carries them through creation,
 * activation, placement, messages and destruction. A change is stored in the Window, passed to the
 * backend and told to the window through Dispatch, which runs the hooks and then HandleMessage
 * before it returns. A handler may destroy or delete its window, so methods keep a copy of alive_
 * and the handle and test them after dispatching. The end of a destroyed window waits until its
 * outermost message has returned. Handles are looked up per thread; just the set of ownerless
 * windows is shared, under a mutex.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/codepage/utf8.h"
#include "platform/ui/loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/timers.h"
#include "platform/ui/trace.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {
namespace {

// The calling thread's windows, the top one first; and its active window.
struct ThreadWindows {
  // Not owned. Create puts a window in through Raise; DestroyWindow or the destructor takes it
  // out.
  std::vector<Window*> z;
  WindowHandle active = 0;
};

// One set per thread, so FromHandle does not find a window that another thread made.
ThreadWindows& Mine() {
  thread_local ThreadWindows t;
  return t;
}

// Every thread's windows without an owner, for what is posted to all of
// them from any thread ("TaskbarCreated").
std::mutex g_top_mu;
std::set<WindowHandle>& TopLevel() {
  // On the heap and not freed, so it can still be used while static objects are being destroyed at
  // exit.
  static auto* set = new std::set<WindowHandle>;  // guarded by g_top_mu
  return *set;
}
void SetTopLevel(WindowHandle h, bool on) {
  std::lock_guard<std::mutex> lock(g_top_mu);
  if (on) TopLevel().insert(h);
  else TopLevel().erase(h);
}

// Does nothing for a window that is not in the list, so Raise can use it for a new one.
void Unlink(Window* w) {
  auto& z = Mine().z;
  z.erase(std::remove(z.begin(), z.end(), w), z.end());
}

// Puts `w` on top of its band (topmost windows above the others), or at the bottom.
void Raise(Window* w, bool to_bottom = false) {
  auto& z = Mine().z;
  // Taken out first, so the list holds one entry for `w` and the edge of the band is searched
  // without it.
  Unlink(w);
  const bool topmost = (w->GetStyle() & WindowStyle::kTopmost) != 0;
  if (to_bottom) {
    auto at = topmost ? std::find_if(z.begin(), z.end(), [](Window* x) {
                          return (x->GetStyle() & WindowStyle::kTopmost) == 0;
                        })
                      : z.end();
    z.insert(at, w);
    return;
  }
  // With T1 and T2 topmost and the order T1, T2, A, B, raising B gives T1, T2, B, A, and raising
  // T2 gives T2, T1, A, B. Sending T1 to the bottom puts it after T2, still above A.
  auto at = topmost ? z.begin() : std::find_if(z.begin(), z.end(), [](Window* x) {
    return (x->GetStyle() & WindowStyle::kTopmost) == 0;
  });
  z.insert(at, w);
}

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

}  // namespace

// The flag outlives the window: whoever copied the pointer can see that the window was deleted
// without touching its members.
Window::Window() : alive_(std::make_shared<bool>(true)) {}

Window::~Window() {
  *alive_ = false;
  // Skipped after DestroyWindow, which has already unlinked the window, so the lookup no longer
  // finds it.
  if (handle_ && FromHandle(handle_) == this) {
    // Deleted without being destroyed: the handle goes, no handler runs.
    StopTimersOf(0, handle_);
    if (Mine().active == handle_) Mine().active = 0;
    Unlink(this);
    SetTopLevel(handle_, false);
    CurrentBackend().DestroyNativeWindow(handle_);
  }
}

// Also the test for a living window: DestroyWindow unlinks before it clears handle_, so a window
// on its way out is no longer found.
Window* Window::FromHandle(WindowHandle handle) {
  if (handle == 0) return nullptr;
  for (Window* w : Mine().z)
    if (w->handle_ == handle) return w;
  return nullptr;
}

std::vector<Window*> Window::AllWindows() { return Mine().z; }

// The list runs from the top, so the first hit is the window seen at that point. Hidden, minimized
// and transparent windows let the point through.
Window* Window::WindowAtPoint(int x, int y) {
  for (Window* w : Mine().z) {
    if (!w->visible_ || w->IsIconic() || (w->style_ & WindowStyle::kTransparent)) continue;
    if (w->rect_.Contains(x, y)) return w;
  }
  return nullptr;
}

WindowHandle Window::GetActiveWindow() { return Mine().active; }

WindowHandle Window::Create(WindowHandle owner, const std::string& name, uint32_t style, const Rect& rect) {
  // A second call changes nothing and returns the handle there is.
  if (handle_) return handle_;
  owner_ = owner;
  name_ = name;
  text_ = platform::Utf8ToWide(name);
  style_ = style;
  rect_ = rect;
  NativeWindowSpec params;
  params.owner = owner;
  params.style = style;
  params.rect = rect;
  params.class_name = GetWindowClassName();
  // The backend's callback holds the flag weakly and tests it, so a native message that comes
  // after the window was deleted is answered with 0.
  std::weak_ptr<bool> alive = alive_;
  handle_ = CurrentBackend().CreateNativeWindow(params, [alive, this](WindowMessage& m) -> int64_t {
    auto a = alive.lock();
    return a && *a ? Dispatch(m) : 0;
  });
  if (!handle_) {
    Log(LogLevel::kError, "window \"" + name + "\" could not be made");
    return 0;
  }
  // Linked before WM_CREATE, so the handler can already find its own window by handle.
  Raise(this);
  if (!owner_) SetTopLevel(handle_, true);
  normal_ = rect_;
  trace::WindowEvent("created", *this);
  const WindowHandle made = handle_;
  auto still = alive_;
  // The handler refuses the window by returning -1; it is then destroyed and the caller gets 0.
  if (Dispatch(WM_CREATE, 0, 0) == -1) {
    DestroyWindow();
    return 0;
  }
  // The handler may have destroyed the window without returning -1. The flag is tested first and
  // the handle is taken from a local copy.
  if (!*still || !FromHandle(made)) return 0;
  // Comes after WM_CREATE, so a handler that sets a size itself is left alone. A missing side is
  // filled in by itself: 0 by 300 becomes 640 by 300.
  if (rect_.Width() <= 0 || rect_.Height() <= 0) {
    MoveWindow(rect_.left, rect_.top, rect_.Width() > 0 ? rect_.Width() : kDefaultWidth,
               rect_.Height() > 0 ? rect_.Height() : kDefaultHeight);
  }
  return made;
}

// Posts the request and returns; the window is still there until WM_CLOSE is handled, and a
// handler may keep it open. The code is also written to the shared copy that ShowModal reads after
// the window is gone.
void Window::Close(int code) {
  if (!handle_) return;
  close_code_ = code;
  if (modal_code_) *modal_code_ = code;
  PostMessage(WM_CLOSE, 0, 0);
}

void Window::DestroyWindow() {
  // Handlers called below may ask for destruction again; the flag makes that a no-op.
  if (!handle_ || destroying_) return;
  destroying_ = true;
  auto alive = alive_;
  const WindowHandle h = handle_;
  // Owned windows go first, as the owner's children would.
  for (Window* w : AllWindows())
    if (w != this && w->owner_ == h && FromHandle(w->handle_) == w) w->DestroyWindow();
  if (!*alive) return;
  if (Mine().active == h) {
    // Cleared before the messages, so a handler that asks for the active window does not get the
    // one that is going.
    Mine().active = 0;
    Dispatch(WM_NCACTIVATE, 0, 0);
    if (!*alive) return;
    Dispatch(WM_ACTIVATE, kActivateInactive, 0);
    if (!*alive) return;
  }
  // No timer set earlier is left to fire into a window that has begun to go.
  StopTimersOf(0, h);
  Dispatch(WM_DESTROY, 0, 0);
  if (!*alive) return;
  trace::WindowEvent("destroyed", *this);
  visible_ = false;
  // From here FromHandle(h) gives null, which is the condition that ends ShowModal's loop.
  Unlink(this);
  StopTimersOf(0, h);  // set by the destroy handler
  CurrentBackend().DestroyNativeWindow(h);
  // The last message comes after the native window is gone, but handle_ is still set, so the
  // message carries it.
  Dispatch(WM_NCDESTROY, 0, 0);
  if (!*alive) return;
  if (Window* owner = FromHandle(owner_)) {
    // The owner is activated only when no window is active by now; a handler may have activated
    // another one.
    if (Mine().active == 0 && owner->visible_ && !owner->IsIconic()) owner->Activate();
  }
  // Inside a message of this window depth_ is above 0, as when WM_CLOSE led here, and callers up
  // the stack still use the object. RunInMessage then finishes the job.
  if (depth_ > 0) final_pending_ = true;
  else FinishDestroy();
}

void Window::FinishDestroy() {
  // Copied because handle_ is cleared before the final call, which is still given the handle.
  const WindowHandle h = handle_;
  SetTopLevel(h, false);
  handle_ = 0;
  hooks_.clear();
  OnFinalMessage(h);  // may delete this: nothing after it
}

// Runs a nested message loop until the window is destroyed and returns the code given to Close, or
// -1 if there is no window.
int Window::ShowModal() {
  if (!handle_) return -1;
  const WindowHandle h = handle_;
  // Shared, because the window may be deleted before the code is read. It starts with close_code_,
  // so a Close made before this call counts too.
  auto code = std::make_shared<int>(close_code_);
  modal_code_ = code;
  Window* owner = FromHandle(owner_);
  // The owner is looked up again by handle after the loop, as it may have been destroyed
  // meanwhile.
  const WindowHandle owner_handle = owner_;
  if (owner) owner->EnableWindow(false);
  ShowWindow(ShowCommand::kShow);
  RunModal([h] { return FromHandle(h) == nullptr; });
  if (Window* o = FromHandle(owner_handle)) {
    // Enabled before it is activated, so its activation handlers do not run in a disabled window.
    o->EnableWindow(true);
    o->Activate();
  }
  return *code;
}

void Window::Show(bool show) {
  if (visible_ == show || !handle_) return;
  auto alive = alive_;
  Dispatch(WM_SHOWWINDOW, show ? 1 : 0, 0);  // before the change, as the shadow expects
  if (!*alive || !handle_) return;
  visible_ = show;
  CurrentBackend().SetNativeShown(handle_, show, false);
  trace::WindowEvent(show ? "shown" : "hidden", *this);
}

void Window::SetRect(const Rect& r, bool send_move, bool send_size) {
  const Rect old = rect_;
  rect_ = r;
  // Only a rectangle set in the normal placement is remembered, so maximizing does not overwrite
  // the one to restore to.
  if (placement_ == Placement::kNormal) normal_ = r;
  CurrentBackend().SetNativeRect(handle_, r);
  if (old.left != r.left || old.top != r.top) trace::WindowEvent("moved", *this);
  if (old.Width() != r.Width() || old.Height() != r.Height()) trace::WindowEvent("sized", *this);
  // The new rectangle is stored and with the backend before a handler runs. A change from 0..100
  // to 10..110 across keeps the width, so it sends WM_MOVE without WM_SIZE.
  auto alive = alive_;
  if (send_move && (old.left != r.left || old.top != r.top)) {
    Dispatch(WM_MOVE, 0, MakeLParam(r.left, r.top));
    if (!*alive || !handle_) return;
  }
  if (send_size && (old.Width() != r.Width() || old.Height() != r.Height())) {
    const uint64_t kind = placement_ == Placement::kMaximized ? kSizeMaximized : kSizeRestored;
    Dispatch(WM_SIZE, kind, MakeLParam(r.Width(), r.Height()));
  }
}

void Window::SetPlacement(Placement p) {
  if (placement_ == p) return;
  const Placement old = placement_;
  placement_ = p;
  // The backend is told only when the window enters or leaves the minimized state; between normal
  // and maximized just the rectangle changes.
  if (p == Placement::kMinimized || old == Placement::kMinimized)
    CurrentBackend().SetNativeMinimized(handle_, p == Placement::kMinimized);
  switch (p) {
    case Placement::kMinimized:
      // Lets kRestore bring a window that was maximized before it was minimized back to maximized.
      maximized_before_minimize_ = old == Placement::kMaximized;
      Dispatch(WM_SIZE, kSizeMinimized, 0);
      break;
    case Placement::kMaximized: {
      const Rect work = CurrentBackend().WorkArea();
      // When the rectangle already fills the work area, SetRect would see no change and send
      // nothing, so the message is sent from here.
      if (rect_ == work) Dispatch(WM_SIZE, kSizeMaximized, MakeLParam(work.Width(), work.Height()));
      else SetRect(work, true, true);
      break;
    }
    case Placement::kNormal:
      // The usual case after a minimize, which leaves rect_ as it was: the handler still has to
      // learn that the window is back.
      if (rect_ == normal_) Dispatch(WM_SIZE, kSizeRestored, MakeLParam(rect_.Width(), rect_.Height()));
      else SetRect(normal_, true, true);
      break;
  }
}

void Window::ShowWindow(ShowCommand command) {
  if (!handle_) return;
  auto alive = alive_;
  const WindowHandle h = handle_;
  // True once the window was deleted or destroyed. The flag is read first, and `this` is only
  // compared as a pointer.
  auto gone = [&] { return !*alive || FromHandle(h) != this; };
  switch (command) {
    case ShowCommand::kHide:
      Show(false);
      if (gone()) return;
      // A hidden window must not stay active, so the activation is passed on.
      if (Mine().active == h) ActivateNext(this);
      return;
    case ShowCommand::kShow:
    case ShowCommand::kShowNoActivate:
      Show(true);
      if (gone()) return;
      if (command == ShowCommand::kShow && !(style_ & WindowStyle::kNoActivate) && !IsIconic()) Activate();
      return;
    case ShowCommand::kMinimize:
      Show(true);
      if (gone()) return;
      SetPlacement(Placement::kMinimized);
      if (gone()) return;
      if (Mine().active == h) ActivateNext(this);
      return;
    case ShowCommand::kMaximize:
      Show(true);
      if (gone()) return;
      SetPlacement(Placement::kMaximized);
      if (gone()) return;
      Activate();
      return;
    case ShowCommand::kRestore:
      Show(true);
      if (gone()) return;
      // IsIconic is asked before the placement changes; the remembered flag counts only while the
      // window is minimized.
      SetPlacement(IsIconic() && maximized_before_minimize_ ? Placement::kMaximized : Placement::kNormal);
      if (gone()) return;
      Activate();
      return;
  }
}

bool Window::SetWindowPos(ZOrder z, int x, int y, int width, int height, uint32_t flags) {
  if (!handle_) return false;
  const WindowHandle h = handle_;
  auto alive = alive_;
  // The style is changed before Raise, which reads the band from it. kTop and kBottom leave the
  // style alone, so a topmost window stays in its band.
  if (!(flags & PosFlag::kNoZOrder)) {
    const uint32_t before = style_;
    if (z == ZOrder::kTopmost) style_ |= WindowStyle::kTopmost;
    if (z == ZOrder::kNoTopmost) style_ &= ~WindowStyle::kTopmost;
    Raise(this, z == ZOrder::kBottom);
    if (style_ != before) CurrentBackend().SetNativeStyle(handle_, style_);
  }
  Rect r = rect_;
  if (!(flags & PosFlag::kNoMove)) r = Rect{x, y, x + r.Width(), y + r.Height()};
  // Applied after the move, from the new left and top. A window from (10,20) to (110,70) with
  // kNoMove and size 200 by 100 ends at (210,120). Negative sizes count as 0.
  if (!(flags & PosFlag::kNoSize)) {
    r.right = r.left + std::max(0, width);
    r.bottom = r.top + std::max(0, height);
  }
  if (!(r == rect_)) SetRect(r, true, true);
  // The handlers of WM_MOVE and WM_SIZE may have ended the window. The answer is still true, as
  // the position had been set.
  if (!*alive || FromHandle(h) != this) return true;
  if (flags & PosFlag::kShowWindow)
    ShowWindow((flags & PosFlag::kNoActivate) ? ShowCommand::kShowNoActivate : ShowCommand::kShow);
  else if (flags & PosFlag::kHideWindow)
    ShowWindow(ShowCommand::kHide);
  return true;
}

bool Window::MoveWindow(int x, int y, int width, int height) {
  return SetWindowPos(ZOrder::kTop, x, y, width, height, PosFlag::kNoZOrder | PosFlag::kNoActivate);
}

void Window::CenterWindow() {
  if (!handle_) return;
  const Rect work = CurrentBackend().WorkArea();
  // Centred on the owner if that is visible and not minimized, else on the work area.
  Rect base = work;
  if (Window* owner = FromHandle(owner_)) {
    if (owner->visible_ && !owner->IsIconic()) base = owner->rect_;
  }
  // With a work area from 0 to 1000, an owner from 800 to 1000 and a window 400 wide, x is 800 +
  // (200 - 400) / 2 = 700, which is then held to 600.
  int x = base.left + (base.Width() - rect_.Width()) / 2;
  int y = base.top + (base.Height() - rect_.Height()) / 2;
  // Kept on the work area where it fits.
  x = std::max(work.left, std::min(x, work.right - rect_.Width()));
  // The lower bound is applied last, so a window larger than the work area keeps its top edge on
  // it.
  y = std::max(work.top, std::min(y, work.bottom - rect_.Height()));
  SetWindowPos(ZOrder::kTop, x, y, 0, 0, PosFlag::kNoSize | PosFlag::kNoZOrder | PosFlag::kNoActivate);
}

void Window::EnableWindow(bool enable) {
  if (!handle_ || IsEnabled() == enable) return;
  if (enable) style_ &= ~WindowStyle::kDisabled;
  else style_ |= WindowStyle::kDisabled;
  // Sent after the style has changed, so a handler that asks sees the new state.
  Dispatch(WM_ENABLE, enable ? 1 : 0, 0);
}

void Window::Activate() {
  if (!handle_ || !visible_) return;
  ThreadWindows& t = Mine();
  const WindowHandle h = handle_;
  // Raised even if it is active already. Hidden windows were turned away above.
  Raise(this);
  if (t.active == h) return;
  const WindowHandle previous = t.active;
  // Set before the messages, so handlers on both sides see the new active window. The old one
  // hears of it first.
  t.active = h;
  if (Window* old = FromHandle(previous)) {
    old->Dispatch(WM_NCACTIVATE, 0, 0);
    // Looked up again, because the handler of the first message may have destroyed the old window.
    if (Window* again = FromHandle(previous)) again->Dispatch(WM_ACTIVATE, kActivateInactive, static_cast<int64_t>(h));
  }
  auto alive = alive_;
  // With no window of this thread active before, the application itself becomes active and is told
  // ahead of the window.
  if (previous == 0) Dispatch(WM_ACTIVATEAPP, 1, 0);
  if (!*alive || FromHandle(h) != this) return;
  Dispatch(WM_NCACTIVATE, 1, 0);
  if (!*alive || FromHandle(h) != this) return;
  Dispatch(WM_ACTIVATE, kActivateActive, static_cast<int64_t>(previous));
}

// Called on the thread whose application loses the activation. The window hears of its own loss
// first, then of the application's; with no active window nothing is sent.
void Window::DeactivateApplication() {
  ThreadWindows& t = Mine();
  const WindowHandle h = t.active;
  Window* w = FromHandle(h);
  t.active = 0;
  if (!w) return;
  auto alive = w->alive_;
  w->Dispatch(WM_NCACTIVATE, 0, 0);
  if (!*alive || FromHandle(h) != w) return;
  w->Dispatch(WM_ACTIVATE, kActivateInactive, 0);
  if (!*alive || FromHandle(h) != w) return;
  w->Dispatch(WM_ACTIVATEAPP, 0, 0);
}

// Takes the activation from a window that was hidden or minimized and finds a successor. It does
// nothing if the window is not the active one.
void Window::ActivateNext(Window* leaving) {
  ThreadWindows& t = Mine();
  const WindowHandle h = leaving->handle_;
  if (t.active != h) return;
  t.active = 0;
  auto alive = leaving->alive_;
  leaving->Dispatch(WM_NCACTIVATE, 0, 0);
  if (!*alive) return;
  leaving->Dispatch(WM_ACTIVATE, kActivateInactive, 0);
  if (!*alive) return;
  // The owner takes over, else the top shown window; with none, the application is inactive.
  Window* next = FromHandle(leaving->owner_);
  if (!next || !next->visible_ || next->IsIconic() || !next->IsEnabled()) {
    next = nullptr;
    for (Window* w : t.z)
      if (w != leaving && w->visible_ && !w->IsIconic() && !(w->style_ & WindowStyle::kNoActivate)) {
        next = w;
        break;
      }
  }
  if (next) {
    next->Activate();
    return;
  }
  // No successor was found, so the application as a whole becomes inactive.
  if (FromHandle(h) == leaving) leaving->Dispatch(WM_ACTIVATEAPP, 0, 0);
}

void Window::SetWindowText(const std::wstring& text) {
  const bool changed = text != text_;
  text_ = text;
  if (!handle_) return;
  // The text goes to the backend even when it is the same; the trace notes real changes only.
  CurrentBackend().SetNativeText(handle_, text);
  if (changed) trace::WindowEvent("text", *this);
}

void Window::SetIcon(int resource) {
  big_icon_ = resource;
  small_icon_ = resource;
}

int64_t Window::SendMessage(uint32_t code, uint64_t wparam, int64_t lparam) {
  return platform::SendWindowMessage(handle_, code, wparam, lparam);
}

bool Window::PostMessage(uint32_t code, uint64_t wparam, int64_t lparam) {
  return platform::PostWindowMessage(handle_, code, wparam, lparam);
}

bool Window::SetTimer(uint32_t id, uint32_t ms) { return SetWindowTimer(handle_, id, ms); }
bool Window::KillTimer(uint32_t id) { return KillWindowTimer(handle_, id); }

uint64_t Window::AddProcedureHook(ProcedureHook hook) {
  // 0 is the answer for an empty hook, which is not added.
  if (!hook) return 0;
  // Shared with the chains now running, so a hook that removes itself is not freed while it runs.
  auto entry = std::make_shared<Hook>();
  entry->id = next_hook_++;
  entry->fn = std::move(hook);
  hooks_.push_back(entry);
  return entry->id;
}

bool Window::RemoveProcedureHook(uint64_t id) {
  auto it = std::find_if(hooks_.begin(), hooks_.end(), [id](const auto& h) { return h->id == id; });
  if (it == hooks_.end()) return false;
  (*it)->removed = true;  // a chain running now skips it from here on
  hooks_.erase(it);
  return true;
}

int64_t Window::Dispatch(uint32_t code, uint64_t wparam, int64_t lparam) {
  WindowMessage m;
  m.window = handle_;
  m.code = code;
  m.wparam = wparam;
  m.lparam = lparam;
  return Dispatch(m);
}

namespace {
// The point of the MessagePoint message being handled on this thread, if any.
thread_local const Point* t_message_point = nullptr;
}  // namespace

int64_t Window::Dispatch(WindowMessage& message) {
  int64_t result = 0;
  // Kept for nested messages: one without a point of its own goes on using the outer one's, and
  // Restore puts the outer point back on leaving.
  const Point* outer_point = t_message_point;
  if (const auto* p = message.payload.Get<MessagePoint>()) t_message_point = &p->point;
  struct Restore {
    const Point* outer;
    ~Restore() { t_message_point = outer; }
  } restore{outer_point};
  RunInMessage([&] {
    WindowMessage* outer = current_;
    current_ = &message;
    // A hook or the handler may delete the window, so the flag is held outside it and tested
    // before members are used again.
    auto alive = alive_;
    // The chain as it stands when the message arrives; hooks removed meanwhile are skipped.
    const std::vector<std::shared_ptr<Hook>> chain = hooks_;
    // Walks from the newest hook to the oldest. With hooks A and B added in that order, B runs
    // first, its `next` runs A, and A's `next` reaches HandleMessage. A hook that does not call
    // `next` keeps the message from the rest.
    std::function<int64_t(WindowMessage&, size_t)> run = [&](WindowMessage& m, size_t from) -> int64_t {
      for (size_t i = from; i > 0; --i) {
        const std::shared_ptr<Hook>& hook = chain[i - 1];
        if (hook->removed) continue;
        const size_t below = i - 1;
        // The `next` given to a hook refers to this call's locals, so a hook must not keep it for
        // use after it returns.
        return hook->fn(m, [&run, below](WindowMessage& mm) { return run(mm, below); });
      }
      return *alive ? HandleMessage(m.code, m.wparam, m.lparam) : 0;
    };
    result = run(message, chain.size());
    if (*alive) current_ = outer;
  });
  return result;
}

// Counts how deep this window is in its own messages. AfterMessage and a waiting destruction run
// when the outermost one ends, not inside nested ones.
void Window::RunInMessage(const std::function<void()>& f) {
  auto alive = alive_;
  ++depth_;
  f();
  if (!*alive) return;  // deleted under its own handler (a view that broke the rule)
  if (--depth_ > 0) return;
  AfterMessage();
  // AfterMessage may itself delete the window, so the flag is tested again before final_pending_
  // is read.
  if (!*alive || !final_pending_) return;
  final_pending_ = false;
  FinishDestroy();  // may delete this
}

int64_t Window::HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) {
  return DefWindowProc(code, wparam, lparam);
}

int64_t Window::DefWindowProc(uint32_t code, uint64_t wparam, int64_t) {
  switch (code) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are not part of the command: 0xF032 is handled as 0xF030.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE:
          // Posted rather than sent, so the window closes after the present message has been
          // handled.
          PostMessage(WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(ShowCommand::kMinimize);
          break;
        case SC_MAXIMIZE:
          ShowWindow(ShowCommand::kMaximize);
          break;
        case SC_RESTORE:
          ShowWindow(ShowCommand::kRestore);
          break;
        default:
          break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 takes the same way as the system menu's close, so a handler of WM_SYSCOMMAND sees
      // it too.
      if (wparam == VK_F4) Dispatch(WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_NCHITTEST:
      // The whole window counts as client area unless a handler answers otherwise.
      return kHitClient;
    default:
      return 0;
  }
}

Rect GetScreenRect() { return CurrentBackend().ScreenRect(); }
Rect GetWorkArea() { return CurrentBackend().WorkArea(); }
// A copy made under the lock, usable from other threads. A window in it may be gone by the time
// its handle is used.
std::vector<WindowHandle> TopLevelWindowHandles() {
  std::lock_guard<std::mutex> lock(g_top_mu);
  return std::vector<WindowHandle>(TopLevel().begin(), TopLevel().end());
}

// While a message with a point is handled, the answer is where the pointer was for that message,
// not where it has moved since.
Point GetCursorPos() { return t_message_point ? *t_message_point : CurrentBackend().CursorPos(); }

int64_t SendMessageTimeout(WindowHandle window, uint32_t code, uint64_t wparam, int64_t lparam, int timeout_ms,
                           bool* answered) {
  int64_t result = 0;
  const bool ok = platform::SendWindowMessageTimeout(window, code, wparam, lparam, timeout_ms, &result);
  // Tells a real answer of 0 from no answer, since both return 0.
  if (answered) *answered = ok;
  return ok ? result : 0;
}

}  // namespace platform::ui

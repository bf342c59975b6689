/*
 * Keeps a separate shadow window aligned with its owner by watching the owner's messages. Create
 * registers the pair, builds the shadow window and hooks the owner; from then on OnOwnerMessage
 * moves, redraws, shows or hides the shadow. The state bits keep the owner's visibility apart from
 * the shadow's own, so a shadow hidden by maximising can come back on restore. The two registries
 * share one mutex, which is not recursive, so it must not be held while a shadow is constructed or
 * deleted.
 */
#include "view/shadow_ui.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/backend.h"
#include "platform/ui/messages.h"
#include "platform/ui/shadow_surface.h"
#include "view/skin_resource.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {

// Every shadow alive, and the owners' map. The factory may run on any
// thread; everything else runs on the owners' (UI) thread.
std::mutex g_mu;
std::set<CShadowUI*>& AllShadows() {
  static std::set<CShadowUI*> all;  // guarded by g_mu
  return all;
}
std::map<platform::WindowHandle, CShadowUI*>& Owners() {
  static std::map<platform::WindowHandle, CShadowUI*> owners;  // guarded by g_mu
  return owners;
}

// The words are read as unsigned 16-bit values: 0x02580320 gives width 800 and height 600.
int LowWord(int64_t l) { return static_cast<int>(l & 0xFFFF); }
int HighWord(int64_t l) { return static_cast<int>((l >> 16) & 0xFFFF); }

}  // namespace

class CShadowUI::ShadowWindow : public pui::Window {
 public:
  std::string GetWindowClassName() const override { return "CWndShadow"; }
};

CShadowUI::CShadowUI() {
  std::lock_guard<std::mutex> lock(g_mu);
  AllShadows().insert(this);
}

// The hook goes first because its callback captures this object. The map entry is erased only if
// it points here: a shadow refused because the owner already had one must not remove the other's
// entry.
CShadowUI::~CShadowUI() {
  Unhook();
  DestroyShadowWindow();
  std::lock_guard<std::mutex> lock(g_mu);
  AllShadows().erase(this);
  auto it = Owners().find(owner_);
  if (it != Owners().end() && it->second == this) Owners().erase(it);
}

// The kEnabled bit is set even when a later check fails. The checks that can fail come before the
// window is made, and owner_ is set only after the map accepted the pair, so a refused shadow has
// neither window nor hook.
bool CShadowUI::Create(platform::WindowHandle owner, const wchar_t* image, int left, int top, int right,
                       int bottom) {
  state_ |= kEnabled;
  if (!image) return false;
  image_ = platform::WideToUtf8(image);
  if (!SetCorner(left, top, right, bottom)) return false;
  pui::Window* o = pui::Window::FromHandle(owner);
  if (!o || window_) return false;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!Owners().emplace(owner, this).second) return false;  // one shadow per owner
  }
  owner_ = owner;

  // The shadow window: owned by the owner, never activated, input passes through.
  window_ = std::make_unique<ShadowWindow>();
  const pui::Rect r = o->GetWindowRect();
  // With corners of 10 on each side, an owner at (100, 100)-(500, 400) gets a shadow window at
  // (90, 90)-(510, 410).
  const pui::Rect around{r.left - corner_.left, r.top - corner_.top, r.right + corner_.right,
                         r.bottom + corner_.bottom};
  window_->Create(owner, "",
                  pui::WindowStyle::kPopup | pui::WindowStyle::kTool | pui::WindowStyle::kNoActivate |
                      pui::WindowStyle::kTransparent,
                  around);
  last_width_ = r.Width();
  last_height_ = r.Height();

  if (!o->IsVisible()) {
    state_ = kEnabled;
  } else if (o->IsIconic() || o->IsZoomed()) {
    state_ = kEnabled | kOwnerVisible;
  } else {
    state_ = kEnabled | kShown | kOwnerVisible;
    ShowShadow(true);
    Update();
  }
  // Hooked last, so owner messages sent while the shadow window is being created do not reach
  // OnOwnerMessage.
  hook_ = o->AddProcedureHook(
      [this](platform::WindowMessage& m, const pui::ProcedureNext& next) { return OnOwnerMessage(m, next); });
  return true;
}

bool CShadowUI::SetCorner(int left, int top, int right, int bottom) {
  if (left < 0 || top < 0 || right < 0 || bottom < 0) return false;
  corner_ = pui::Rect{left, top, right, bottom};
  if (state_ & kShown) Update();
  return true;
}

platform::WindowHandle CShadowUI::GetShadowWindow() const { return window_ ? window_->GetHWND() : 0; }

void CShadowUI::Update() {
  if (image_.empty() || !window_ || !window_->GetHWND()) return;
  pui::Window* o = pui::Window::FromHandle(owner_);
  if (!o) return;
  const pui::Rect r = o->GetWindowRect();
  const int w = r.Width() + corner_.left + corner_.right;
  const int h = r.Height() + corner_.top + corner_.bottom;
  window_->SetWindowPos(pui::ZOrder::kTop, r.left - corner_.left, r.top - corner_.top, w, h,
                        pui::PosFlag::kNoZOrder | pui::PosFlag::kNoActivate);
  // The count and size are recorded even when no surface is installed to paint.
  ++redraws_;
  drawn_ = pui::Size{w, h};
  if (pui::ShadowSurface* surface = pui::CurrentShadowSurface())
    surface->Paint(window_->GetHWND(), pui::ShadowPicture{SkinPath(image_), corner_, drawn_});
}

// A backend that shows windows but paints no shadow would show an opaque
// frame around the owner: there the shadow window stays hidden until a
// shadow surface is installed (the state bits follow all the same).
static bool ShadowCanShow() {
  return pui::CurrentShadowSurface() != nullptr || pui::CurrentBackend().Name() == "headless";
}

void CShadowUI::ShowShadow(bool show) {
  if (show && !ShadowCanShow()) return;
  if (window_ && window_->GetHWND())
    window_->ShowWindow(show ? pui::ShowCommand::kShowNoActivate : pui::ShowCommand::kHide);
}

// Moves without repainting: the zero width and height are ignored because of kNoSize, and a move
// leaves the picture's size valid.
void CShadowUI::MoveToOwner() {
  pui::Window* o = pui::Window::FromHandle(owner_);
  if (!o || !window_ || !window_->GetHWND()) return;
  const pui::Rect r = o->GetWindowRect();
  window_->SetWindowPos(pui::ZOrder::kTop, r.left - corner_.left, r.top - corner_.top, 0, 0,
                        pui::PosFlag::kNoSize | pui::PosFlag::kNoZOrder | pui::PosFlag::kNoActivate);
}

void CShadowUI::DestroyShadowWindow() {
  if (!window_) return;
  if (window_->GetHWND()) window_->DestroyWindow();
  window_.reset();
}

// Clearing hook_ makes a second call do nothing, which ReleaseAll relies on: it unhooks first, and
// the destructor then calls this again.
void CShadowUI::Unhook() {
  if (!hook_) return;
  if (pui::Window* o = pui::Window::FromHandle(owner_)) o->RemoveProcedureHook(hook_);
  hook_ = 0;
}

// Runs ahead of the owner's own procedure, which is reached through next. WM_NCDESTROY is the
// exception that still has work to do after next returns.
int64_t CShadowUI::OnOwnerMessage(platform::WindowMessage& m, const pui::ProcedureNext& next) {
  switch (m.code) {
    case pui::WM_DESTROY:
      DestroyShadowWindow();
      break;
    case pui::WM_MOVE:
      if (state_ & kShown) MoveToOwner();
      break;
    case pui::WM_SIZE:
      if (state_ & kEnabled) {
        if (m.wparam == pui::kSizeMaximized || m.wparam == pui::kSizeMinimized) {
          ShowShadow(false);
          // kOwnerVisible stays set here, so the next ordinary WM_SIZE passes the test below and
          // shows the shadow again.
          state_ &= ~kShown;
        } else if (state_ & kOwnerVisible) {
          // Growing (a drag) redraws at the owner's next paint; shrinking at once.
          if (LowWord(m.lparam) > last_width_ || HighWord(m.lparam) > last_height_) update_needed_ = true;
          else Update();
          if (!(state_ & kShown)) {
            ShowShadow(true);
            state_ |= kShown;
          }
        }
        // Recorded for maximised and minimised sizes too, so each comparison is against the
        // previous size message, not the last drawn size.
        last_width_ = LowWord(m.lparam);
        last_height_ = HighWord(m.lparam);
      }
      break;
    case pui::WM_PAINT:
      if (update_needed_) {
        Update();
        update_needed_ = false;
      }
      break;
    case pui::WM_SHOWWINDOW:
      if (state_ & kEnabled) {
        if (m.wparam == 0) {
          ShowShadow(false);
          state_ &= ~(kShown | kOwnerVisible);
        } else if (!(state_ & kOwnerVisible)) {
          // Placed and drawn before it is shown, so it does not appear at an old position. The
          // flag asks for one more drawing at the owner's next paint.
          Update();
          update_needed_ = true;
          ShowShadow(true);
          state_ |= kShown | kOwnerVisible;
        }
      }
      break;
    case pui::WM_EXITSIZEMOVE:
      if (state_ & kShown) Update();
      break;
    case pui::WM_NCDESTROY: {
      {
        // The entry goes before next runs, so FromOwner no longer finds this shadow during the
        // rest of the teardown. The lock is confined to this block because the destructor takes it
        // again. After the delete no member may be touched, hence the result held in a local.
        std::lock_guard<std::mutex> lock(g_mu);
        Owners().erase(owner_);
      }
      hook_ = 0;  // the owner's hooks go with it
      const int64_t r = next(m);
      delete this;
      return r;
    }
    default:
      break;
  }
  return next(m);
}

void CShadowUI::ReleaseAll() {
  std::vector<CShadowUI*> all;
  {
    // Works on a copy: each destructor locks g_mu and erases itself from the set, which would
    // deadlock under this lock and invalidate a direct iteration.
    std::lock_guard<std::mutex> lock(g_mu);
    all.assign(AllShadows().begin(), AllShadows().end());
  }
  // Every owner gets its own procedure back before any shadow is freed.
  for (CShadowUI* s : all) s->Unhook();
  for (CShadowUI* s : all) delete s;
}

CShadowUI* CShadowUI::FromOwner(platform::WindowHandle owner) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = Owners().find(owner);
  return it == Owners().end() ? nullptr : it->second;
}

void InstallViewShadowFactory() {
  platform::SetShadowFactory([]() -> platform::WindowShadow* { return new CShadowUI(); });
}

}  // namespace orv::winclient::ui::view

/*
 * Ties a native window to a control tree: creation builds the tree from the skin layout, and later
 * messages pass through overridable handlers before the paint manager and the default procedure
 * see them. Notifications from the tree come back through Notify and the route table. The layout's
 * attributes, kept at creation, later decide the hit test and the size limits, and layout updates
 * and queued notifications are handled in AfterMessage.
 */
#include "platform/ui/skin_window.h"

#include <mutex>

#include "platform/ui/messages.h"
#include "platform/ui/size_box.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {
namespace {

std::mutex g_path_mu;
std::string g_resource_path;  // guarded by g_path_mu

}  // namespace

void SetResourcePath(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_path_mu);
  g_resource_path = folder;
}

std::string GetResourcePath() {
  std::lock_guard<std::mutex> lock(g_path_mu);
  return g_resource_path;
}

SkinWindow::SkinWindow() {
  // OnClick is looked up when a click arrives, so a derived override is reached although the route
  // is set in the base constructor. Its bool result is dropped here.
  routes_["click"] = [this](ui::Notify& n) { OnClick(n); };
  pm_.SetMessageRunner([this](const std::function<void()>& f) { RunInMessage(f); });
  pm_.AddNotifier([this](ui::Notify& n) { Notify(n); });
  // Escape and Enter go to the window before the focused control sees them.
  pm_.AddMessageFilter([this](uint32_t code, uint64_t wparam, int64_t, int64_t* result) {
    if (code != WM_KEYDOWN || (wparam != VK_ESCAPE && wparam != VK_RETURN)) return false;
    const int64_t r = ResponseDefaultKeyEvent(wparam);
    // Zero means the key was not consumed, so it goes on to the remaining input handling.
    if (r == 0) return false;
    *result = r;
    return true;
  });
}

SkinWindow::~SkinWindow() = default;

std::string SkinWindow::GetLayoutName() const { return GetSkinFile(); }

void SkinWindow::RouteNotify(const std::string& type, std::function<void(ui::Notify&)> handler) {
  // An empty handler removes the route, and that includes the default "click" one.
  if (handler) routes_[type] = std::move(handler);
  else routes_.erase(type);
}

Control* SkinWindow::CreateControl(const std::string&) { return nullptr; }

void SkinWindow::Notify(ui::Notify& msg) {
  // Notifications without a sender are dropped before routing, so handlers reached through the
  // table can rely on msg.sender.
  if (!msg.sender) return;
  auto it = routes_.find(msg.type);
  if (it == routes_.end()) return;
  auto handler = it->second;  // the handler may change the table
  handler(msg);
}

bool SkinWindow::OnClick(ui::Notify&) { return false; }

int64_t SkinWindow::ResponseDefaultKeyEvent(uint64_t) { return 0; }

int64_t SkinWindow::OnCreate(uint64_t, int64_t, bool& handled) {
  handled = true;
  std::string folder = GetResourcePath();
  const std::string sub = GetSkinFolder();
  // "skins" and "main" give "skins/main"; with no resource path the subfolder stands alone.
  if (!sub.empty()) folder = folder.empty() ? sub : folder + "/" + sub;
  pm_.SetResourcePath(folder);
  // The manager gets its folder and window before the build, which is handed the manager.
  pm_.SetWindow(GetHWND());
  Builder builder(folder);
  WindowAttributes attrs;
  Control* root = builder.Create(GetSkinFile(), &pm_, [this](const std::string& cls) { return CreateControl(cls); },
                                 &attrs);
  if (!root) {
    Log(LogLevel::kError, "window " + GetWindowClassName() + ": layout " + GetSkinFile() + " gave no tree");
    // -1 in answer to WM_CREATE makes the creation fail, so no window is left without a tree.
    return -1;
  }
  // Stored after a successful build; until then the hit test and size limits work with default
  // attributes.
  layout_ = attrs;
  pm_.SetCaptionRect(attrs.caption);
  pm_.AttachRoot(root);
  const Rect r = GetWindowRect();
  // Both dimensions must be positive: a layout of 400 x 0 keeps the window's present size, which
  // the manager is then told directly because no move follows.
  if (attrs.size.cx > 0 && attrs.size.cy > 0) MoveWindow(r.left, r.top, attrs.size.cx, attrs.size.cy);
  else pm_.SetClientSize(Size{r.Width(), r.Height()});
  // Runs last so that an override finds the tree attached and the size settled.
  InitWindow();
  return 0;
}

int64_t SkinWindow::OnNcHitTest(uint64_t, int64_t lparam, bool& handled) {
  handled = true;
  const Rect r = GetWindowRect();
  // lParam carries screen coordinates, made relative to the window here. They are read as signed
  // because a monitor left of or above the primary one has negative positions.
  const int x = LowWordSigned(lparam) - r.left, y = HighWordSigned(lparam) - r.top;
  // A maximised window keeps its size: its size box grabs nothing.
  if (!IsZoomed()) {
    const int64_t edge = SizeBoxHit(layout_.size_box, Size{r.Width(), r.Height()}, x, y);
    // The size box is asked before the caption, so the top band still resizes where the two
    // overlap.
    if (edge != kHitClient) return edge;
  }
  return pm_.IsCaptionAt(x, y) ? kHitCaption : kHitClient;
}

int64_t SkinWindow::OnGetMinMaxInfo(uint64_t, int64_t lparam, bool& handled) {
  // The layout's `mininfo` and `maxinfo` bound what the size box may give.
  auto* info = reinterpret_cast<MinMaxInfo*>(static_cast<intptr_t>(lparam));
  // A null pointer leaves the message unhandled, and it continues down the walk.
  handled = info != nullptr;
  if (!info) return 0;
  // A limit the layout doesn't set leaves the caller's value in place, field by field.
  if (layout_.min_size.cx > 0) info->min_track.cx = layout_.min_size.cx;
  if (layout_.min_size.cy > 0) info->min_track.cy = layout_.min_size.cy;
  if (layout_.max_size.cx > 0) info->max_track.cx = layout_.max_size.cx;
  if (layout_.max_size.cy > 0) info->max_track.cy = layout_.max_size.cy;
  return 0;
}

// An override that sets handled ends the walk before any per-message handler, WM_CREATE's
// included, so taking that one would skip building the layout.
int64_t SkinWindow::HandleCustomMessage(uint32_t, uint64_t, int64_t, bool& handled) {
  handled = false;
  return 0;
}

int64_t SkinWindow::HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) {
  PaintManager::Scope scope(&pm_);
  bool handled = false;
  int64_t r = HandleCustomMessage(code, wparam, lparam, handled);
  if (handled) return r;
  // Preset to true: an override that doesn't touch the flag ends the walk, while the base handlers
  // clear it to pass the message on.
  handled = true;
  switch (code) {
    case WM_CREATE: r = OnCreate(wparam, lparam, handled); break;
    case WM_CLOSE: r = OnClose(wparam, lparam, handled); break;
    case WM_DESTROY: r = OnDestroy(wparam, lparam, handled); break;
    case WM_NCACTIVATE: r = OnNcActivate(wparam, lparam, handled); break;
    case WM_NCHITTEST: r = OnNcHitTest(wparam, lparam, handled); break;
    case WM_GETMINMAXINFO: r = OnGetMinMaxInfo(wparam, lparam, handled); break;
    case WM_MOUSEWHEEL: r = OnMouseWheel(wparam, lparam, handled); break;
    case WM_MOUSEHOVER: r = OnMouseHover(wparam, lparam, handled); break;
    case WM_SIZE: r = OnSize(wparam, lparam, handled); break;
    case WM_CHAR: r = OnChar(wparam, lparam, handled); break;
    case WM_SYSCOMMAND: r = OnSysCommand(wparam, lparam, handled); break;
    case WM_KEYDOWN: r = OnKeyDown(wparam, lparam, handled); break;
    case WM_KILLFOCUS: r = OnKillFocus(wparam, lparam, handled); break;
    case WM_SETFOCUS: r = OnSetFocus(wparam, lparam, handled); break;
    case WM_LBUTTONDOWN: r = OnLButtonDown(wparam, lparam, handled); break;
    case WM_LBUTTONUP: r = OnLButtonUp(wparam, lparam, handled); break;
    case WM_MOUSEMOVE: r = OnMouseMove(wparam, lparam, handled); break;
    default: handled = false; break;
  }
  if (handled) return r;
  // This test comes after the handlers above, so overrides still see input to a disabled window;
  // the filters, the paint manager and DefWindowProc don't.
  if (!IsEnabled() && (code == WM_KEYDOWN || code == WM_CHAR || (code >= WM_MOUSEMOVE && code <= WM_MOUSEWHEEL)))
    return 0;  // a disabled window (a modal box's owner) takes no input
  if (pm_.RunMessageFilters(code, wparam, lparam, &r)) return r;
  if (pm_.MessageHandler(code, wparam, lparam, &r)) return r;
  return DefWindowProc(code, wparam, lparam);
}

void SkinWindow::AfterMessage() {
  // A handler may have destroyed the window during the message, and then there is nothing left to
  // lay out or notify.
  if (!GetHWND() || IsDestroying()) return;
  // Layout goes first so that notification handlers find up-to-date positions.
  pm_.UpdateLayoutIfNeeded();
  pm_.DeliverAsyncNotifications();
}

}  // namespace platform::ui

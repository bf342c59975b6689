#pragma once
// The toolkit's window: a handle from the backend (a record of the UI-thread
// framework, so blocking sends, posts and SendMessageTimeout reach it from any
// thread), its own rectangle, show state, placement, text, icons and styles,
// and a procedure that every message runs through on the owner thread:
//   procedure hooks (the latest first) -> HandleMessage -> DefWindowProc.
//
// Life cycle: Create sends WM_CREATE; Close posts WM_CLOSE, whose default
// destroys the window (WM_DESTROY, then the handle names no window, then
// WM_NCDESTROY) and last OnFinalMessage, after which the object may delete
// itself. A window destroyed while one of its own messages is being handled
// gets its final message when that outermost message returns, never under
// its own handler.
//
// Changes of place and state are synchronous: SetWindowPos, MoveWindow and
// ShowWindow change the window's own record at once and send WM_MOVE,
// WM_SIZE and WM_SHOWWINDOW (before showing) before they return, so
// IsZoomed, IsIconic and the normal placement follow at once.
//
// Every method but SendMessage, PostMessage and SendMessageTimeout is for
// the owner thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/attributes.h"
#include "platform/ui/backend.h"
#include "platform/uithread/window.h"

namespace platform::ui {

namespace WindowStyle {
constexpr uint32_t kPopup = 1 << 0;        // no frame of the system's
constexpr uint32_t kTool = 1 << 1;         // no task-bar entry
constexpr uint32_t kTopmost = 1 << 2;      // above every window that is not topmost
constexpr uint32_t kNoActivate = 1 << 3;   // showing never activates it
constexpr uint32_t kTransparent = 1 << 4;  // input passes through (shadows)
constexpr uint32_t kDisabled = 1 << 5;     // takes no input (a modal box's owner)
constexpr uint32_t kMessageOnly = 1 << 6;  // serves messages only: never shown, needs no surface
}  // namespace WindowStyle

enum class ShowCommand { kHide, kShow, kShowNoActivate, kMinimize, kMaximize, kRestore };
enum class Placement { kNormal, kMinimized, kMaximized };

// SetWindowPos flags.
namespace PosFlag {
constexpr uint32_t kNoSize = 1 << 0;
constexpr uint32_t kNoMove = 1 << 1;
constexpr uint32_t kNoZOrder = 1 << 2;
constexpr uint32_t kNoActivate = 1 << 3;
constexpr uint32_t kShowWindow = 1 << 4;
constexpr uint32_t kHideWindow = 1 << 5;
}  // namespace PosFlag
enum class ZOrder { kTop, kBottom, kTopmost, kNoTopmost };

// A hook on a window's procedure: it sees the message before the procedure
// and passes it on with `next` (or answers itself).
using ProcedureNext = std::function<int64_t(WindowMessage&)>;
using ProcedureHook = std::function<int64_t(WindowMessage& message, const ProcedureNext& next)>;

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The window with this handle on the calling thread, or null.
  static Window* FromHandle(WindowHandle handle);
  // The calling thread's windows in z-order, the top one first.
  static std::vector<Window*> AllWindows();
  // The top shown window under a screen point that takes input, or null.
  static Window* WindowAtPoint(int x, int y);
  static WindowHandle GetActiveWindow();
  // Another program took the keyboard: the active window gets
  // WM_NCACTIVATE 0, WM_ACTIVATE (inactive) and WM_ACTIVATEAPP 0, and no
  // window of the thread is active until one is activated again.
  static void DeactivateApplication();

  WindowHandle GetHWND() const { return handle_; }
  virtual std::string GetWindowClassName() const { return "Window"; }

  // Makes the native window (hidden) and sends WM_CREATE; 0 when it fails or
  // WM_CREATE answers -1 (then the window is destroyed again). A zero-size
  // rectangle takes the size the window asks for in OnCreate, or 640 x 480.
  WindowHandle Create(WindowHandle owner, const std::string& name, uint32_t style, const Rect& rect = Rect());
  // Posts WM_CLOSE (the handlers run later, never under the caller).
  void Close(int code = 0);
  // Destroys now, or after the window's current message.
  void DestroyWindow();
  // Shows and runs a modal loop until the window is gone; the owner takes no
  // input meanwhile. The close code.
  int ShowModal();

  void ShowWindow(ShowCommand command);
  void ShowWindow(bool show, bool activate) {
    ShowWindow(show ? (activate ? ShowCommand::kShow : ShowCommand::kShowNoActivate) : ShowCommand::kHide);
  }
  bool SetWindowPos(ZOrder z, int x, int y, int width, int height, uint32_t flags);
  bool MoveWindow(int x, int y, int width, int height);
  // Centres on the owner, or on the work area when there is none.
  void CenterWindow();
  Rect GetWindowRect() const { return rect_; }
  // Client coordinates: (0, 0) to the window's size.
  Rect GetClientRect() const { return Rect{0, 0, rect_.Width(), rect_.Height()}; }
  Rect GetNormalPlacement() const { return normal_; }
  bool IsVisible() const { return visible_; }
  bool IsZoomed() const { return placement_ == Placement::kMaximized; }
  bool IsIconic() const { return placement_ == Placement::kMinimized; }
  bool IsEnabled() const { return (style_ & WindowStyle::kDisabled) == 0; }
  void EnableWindow(bool enable);
  void Activate();

  void SetWindowText(const std::wstring& text);
  const std::wstring& GetWindowText() const { return text_; }
  const std::string& GetWindowName() const { return name_; }
  // Big and small icons by resource number (0: none).
  void SetIcon(int resource);
  int GetBigIcon() const { return big_icon_; }
  int GetSmallIcon() const { return small_icon_; }
  uint32_t GetStyle() const { return style_; }
  WindowHandle GetOwner() const { return owner_; }
  int GetCloseCode() const { return close_code_; }

  int64_t SendMessage(uint32_t code, uint64_t wparam = 0, int64_t lparam = 0);
  bool PostMessage(uint32_t code, uint64_t wparam = 0, int64_t lparam = 0);
  bool SetTimer(uint32_t id, uint32_t ms);
  bool KillTimer(uint32_t id);

  // Hooks: the one added last sees a message first. Removing one links the
  // hooks before and after it again, wherever it sits in the chain.
  uint64_t AddProcedureHook(ProcedureHook hook);
  bool RemoveProcedureHook(uint64_t id);

  // Runs a message through the window's procedure on this thread now (what a
  // backend and the toolkit's own synchronous changes use).
  int64_t Dispatch(uint32_t code, uint64_t wparam, int64_t lparam);
  int64_t Dispatch(WindowMessage& message);
  // Runs `f` as if it were one of the window's messages: what it destroys
  // of this window is finished after it (timers and notifications use it).
  void RunInMessage(const std::function<void()>& f);
  // Between DestroyWindow and the final message.
  bool IsDestroying() const { return destroying_; }
  // The layout file the window was built from ("" for plain windows).
  virtual std::string GetLayoutName() const { return ""; }

 protected:
  virtual int64_t HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam);
  // The system's default answer: WM_CLOSE destroys, SC_CLOSE posts WM_CLOSE,
  // SC_MINIMIZE / SC_MAXIMIZE / SC_RESTORE change the show state, Alt+F4
  // (WM_SYSKEYDOWN with VK_F4) becomes SC_CLOSE, WM_NCHITTEST answers client.
  int64_t DefWindowProc(uint32_t code, uint64_t wparam, int64_t lparam);
  // The last call on a destroyed window; the object may delete itself here.
  virtual void OnFinalMessage(WindowHandle) {}
  // After each outermost message (a skin window delivers its asynchronous notifications).
  virtual void AfterMessage() {}
  // The message being handled (its payload), or null outside of one.
  WindowMessage* CurrentMessage() const { return current_; }

 private:
  struct Hook {
    uint64_t id;
    ProcedureHook fn;
    bool removed = false;
  };
  int64_t RunChain(WindowMessage& m, size_t from);
  void SetRect(const Rect& r, bool send_move, bool send_size);
  void SetPlacement(Placement p);
  void Show(bool show);
  void FinishDestroy();
  // Hands activation on from a window that hides, minimises or goes.
  static void ActivateNext(Window* leaving);

  WindowHandle handle_ = 0;
  WindowHandle owner_ = 0;
  std::string name_;
  std::wstring text_;
  uint32_t style_ = 0;
  Rect rect_, normal_;
  bool visible_ = false;
  Placement placement_ = Placement::kNormal;
  bool maximized_before_minimize_ = false;
  int big_icon_ = 0, small_icon_ = 0;
  int close_code_ = 0;
  std::shared_ptr<int> modal_code_;  // ShowModal's answer, outliving the object
  std::vector<std::shared_ptr<Hook>> hooks_;
  uint64_t next_hook_ = 1;
  int depth_ = 0;
  bool destroying_ = false, final_pending_ = false;
  WindowMessage* current_ = nullptr;
  // Cleared by the destructor: a procedure still on the stack of a deleted window stops.
  std::shared_ptr<bool> alive_;
};

// The payload of a message that carries where the pointer was when its
// event happened (the tray's mouse messages): while the message is handled,
// GetCursorPos reports that point; the pointer itself never moves.
struct MessagePoint {
  Point point;
};

// The windows without an owner, of every thread, in creation order. Any thread.
std::vector<WindowHandle> TopLevelWindowHandles();

// Screen facts from the current backend.
Rect GetScreenRect();
Rect GetWorkArea();
Point GetCursorPos();

// A blocking send with a limit: the answer, or 0 when the handle names no
// window (at once) or its owner did not answer within timeout_ms. *answered
// tells the two apart.
int64_t SendMessageTimeout(WindowHandle window, uint32_t code, uint64_t wparam, int64_t lparam,
                           int timeout_ms, bool* answered = nullptr);

}  // namespace platform::ui

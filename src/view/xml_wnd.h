// CXMLWnd: the base of every window the user sees. A view is a skin window
// built from one layout of the skin folder; it knows nothing of the business
// layer and reports what the user does to its controller as named events
// (COvUIEvent) through one event callback, and the client's own window
// messages through one message callback. Both callbacks are empty until the
// controller installs them, and an empty one answers 0.
//
// A view lives until its native window is destroyed: OnFinalMessage clears
// the event callback (so nothing reaches a controller from the teardown) and
// deletes the view. A controller that closes its view keeps only the window
// handle afterwards and tests it before use (handles are never reused).
//
// UI thread only, like the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "facade/ov_ui_event.h"
#include "platform/ui/skin_window.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

// The window class and window name of every concrete view.
inline constexpr const char* kViewWindowName = "VADidUdeziruvov";
// The icon resource every view but the person chooser shows.
inline constexpr int kViewIconResource = 101;
// The client's own window messages a view may pass on to its controller.
inline constexpr uint32_t kFirstClientMessage = 0x1401;
inline constexpr uint32_t kLastClientMessage = 0x140B;

class CXMLWnd : public pui::SkinWindow {
 public:
  using EventCallback = std::function<int(COvUIEvent&)>;
  using MessageCallback = std::function<int64_t(uint32_t message, uint64_t wparam, int64_t lparam)>;

  explicit CXMLWnd(std::string skin_file);
  ~CXMLWnd() override;

  std::string GetWindowClassName() const override { return "XMLWnd"; }
  std::string GetSkinFolder() const override { return ""; }
  std::string GetSkinFile() const override { return skin_file_; }

  // Creates the native window the way every controller does: the window
  // name of views, hidden, no owner unless one is given (an owned window
  // goes with its owner). 0 when the layout cannot be built.
  platform::WindowHandle CreateView(uint32_t style = pui::WindowStyle::kPopup, platform::WindowHandle owner = 0);

  // An empty function uninstalls (controllers do that before closing a view).
  void SetEventCallback(EventCallback callback) { event_callback_ = std::move(callback); }
  void SetMessageCallback(MessageCallback callback) { message_callback_ = std::move(callback); }
  bool HasEventCallback() const { return static_cast<bool>(event_callback_); }
  // The controller's answer, or 0 while no callback is installed.
  int FireEvent(COvUIEvent& event);
  int FireEvent(const wchar_t* name, void* data = nullptr);
  int64_t FireMessage(uint32_t message, uint64_t wparam, int64_t lparam);

  // The named control of this view's tree as T, or null when the layout
  // lacks it or it is of another class; a miss is logged once per view
  // class and name. Every view operation does nothing when it gets null.
  template <typename T = pui::Control>
  T* Find(const std::string& name) {
    pui::Control* c = GetPaintManager().FindControl(name);
    T* typed = c ? dynamic_cast<T*>(c) : nullptr;
    if (!typed) LogMissing(name, c != nullptr);
    return typed;
  }

  // Set once SC_CLOSE was answered by hiding (the shared close behaviour).
  bool IsClosed() const { return closed_; }

  // Exact, ASCII-case-insensitive comparison of layout class names.
  static bool ClassIs(const std::string& class_name, const char* expected);

  // What SC_CLOSE and Escape do in this view.
  enum class CloseMode {
    kDefault,        // SC_CLOSE takes its default course (the window closes)
    kAskController,  // SC_CLOSE asks the controller ("btn_close"); see OnCloseRequest
  };
  enum class EscapeMode {
    kDefault,    // Escape goes to the toolkit
    kSendClose,  // sends SC_CLOSE
    kHide,       // hides the view
    kFireClose,  // fires "btn_close" and leaves the rest to the controller
  };

 protected:
  void SetCloseMode(CloseMode mode) { close_mode_ = mode; }
  void SetEscapeMode(EscapeMode mode) { escape_mode_ = mode; }
  // Passes the client's messages 0x1401 to 0x140B to FireMessage.
  void SetForwardClientMessages(bool forward) { forward_client_messages_ = forward; }

  // What InitWindow of every view does first: icon 101 and the window text.
  void InitViewWindow(const std::wstring& title, bool with_icon = true);

  // The shared behaviours: minimise, ask to close, and the controller's
  // close request: a closed view only hides; otherwise "btn_close" is fired
  // and, unless the controller answers 1, the view marks itself closed and hides.
  void Minimize();
  void SendClose();
  void OnCloseRequest();

  // The toolkit's standard buttons by name ("closebtn", "minbtn",
  // "maxbtn", "restorebtn"); false for every other click.
  bool OnClick(pui::Notify& msg) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;
  int64_t OnSysCommand(uint64_t wparam, int64_t lparam, bool& handled) override;
  int64_t HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) override;
  void OnFinalMessage(platform::WindowHandle window) override;

 private:
  void LogMissing(const std::string& name, bool wrong_class);

  std::string skin_file_;
  EventCallback event_callback_;
  MessageCallback message_callback_;
  CloseMode close_mode_ = CloseMode::kDefault;
  EscapeMode escape_mode_ = EscapeMode::kDefault;
  bool forward_client_messages_ = false;
  bool closed_ = false;
};

}  // namespace orv::winclient::ui::view

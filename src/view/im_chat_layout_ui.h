// CIMChatLayoutUI: the chat pane of every session window. The message
// history (CIMDisplayUI) above, a tool bar and the input box (CIMRichEditUI)
// below, and the send button, built by the pane into itself from
// "ChatLayout.xml". It composes the user's message from the input box,
// passes chat messages from the controller to the display, shows the input
// box's edit menu and the tool-bar menus, opens the emotion picker and the
// image chooser, and turns what the user does in it into events of its
// owner window (CXMLWnd::FireEvent):
//
//   "btn_sendmsg"        a new CSessionMessage the controller takes over
//   "im_display_init"    the chat page's first load (no data)
//   "btn_dishistory"     the page's more-history button (no data)
//   "display_*", "disimage_dbclick"   page links: a std::wstring* (a copy of
//                        the page's argument, valid during the call)
//   "files_drag_drop"    files dropped on the page: a DropFileList*
//   "btn_screen_shot"    the window handle (a capture is wanted)
//   "hidewnd_shot"       the new hide-window-on-screenshot value (0 or 1)
//   "sendmsg_enter"      the wanted send mode (0 or 1)
//
// Layout class "IMChatLayoutUI" (a session layout declares "ChatLayout";
// the session window's factory makes the pane), interface "IMChatLayout".
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "facade/session_message.h"
#include "platform/ui/containers.h"
#include "platform/ui/paint_manager.h"
#include "view/display_message.h"

namespace orv::winclient::ui::view {

class CIMDisplayUI;
class CIMRichEditUI;
class CXMLWnd;

// Window kinds of a session window, copied into its pane.
enum ChatWindowKind { kChatWindowSingle = 1, kChatWindowMulti = 2, kChatWindowNotice = 3 };

// The composition limits of one message.
inline constexpr int kInputMaxChars = 5000;     // characters, pictures not counted
inline constexpr int kInputMaxPictures = 20;
inline constexpr int kInputBoxLimit = 10000;    // what the input box takes at all
inline constexpr uint64_t kImageChooserMaxBytes = 10485760;
// The screenshot button's right-most pixels that open its menu.
inline constexpr int kScreenshotMenuStrip = 18;
// The timer of "menu_screen_shot": the capture starts once the menu is gone.
inline constexpr uint32_t kScreenshotTimer = 64;
inline constexpr uint32_t kScreenshotDelayMs = 400;
// Started on the pane by its window's activation: the first tick stops it
// and gives the input box the focus.
inline constexpr uint32_t kFocusInputTimer = 63;

inline constexpr const wchar_t* kTipEnterSends = L"按Enter键发送消息，按Ctrl+Enter键换行";
inline constexpr const wchar_t* kTipCtrlEnterSends = L"按Ctrl+Enter键发送消息，按Enter键换行";

class CIMChatLayoutUI : public platform::ui::VerticalLayout {
 public:
  // `owner`: the session window whose events the pane fires (null: none).
  explicit CIMChatLayoutUI(CXMLWnd* owner);
  ~CIMChatLayoutUI() override;

  std::string GetClass() const override { return "IMChatLayoutUI"; }
  void* GetInterface(std::string_view name) override;
  // Registers as notifier, builds "ChatLayout.xml" into itself, finds the
  // display, the input box and the send button, and limits the input.
  void DoInit() override;
  // The pane's factory: "IMRichEdit" and "IMDisplay" (any letter case).
  static platform::ui::Control* CreateControl(const std::string& class_name);

  // Gives the focus to the input box.
  void SetFocus();

  // The session shown, set by the controller.
  void SetSessionId(int64_t id) { session_id_ = id; }
  int64_t GetSessionId() const { return session_id_; }
  void SetSessionType(int type) { session_type_ = type; }
  int GetSessionType() const { return session_type_; }
  // ChatWindowKind, copied from the session window when it initialises.
  void SetWindowKind(int kind) { window_kind_ = kind; }
  int GetWindowKind() const { return window_kind_; }
  // Copied into every message typed here.
  void SetSelfAvatar(const std::wstring& avatar) { self_avatar_ = avatar; }
  void SetSelfName(const std::wstring& name) { self_name_ = name; }
  // The input box's send mode (1: Enter sends) and the send button's tooltip.
  void SetSendMode(int mode);
  int GetSendMode() const;
  bool IsMessagePending() const { return message_pending_; }
  bool HideWindowOnScreenshot() const { return hide_on_screenshot_; }
  // The controller's setting (HIDE_SHOT); the menu changes it after asking.
  void SetHideWindowOnScreenshot(bool hide) { hide_on_screenshot_ = hide; }

  // The display message of a chat message, null when it shows nothing.
  virtual DisplayMessagePtr ConvertMessage(const CSessionMessage& message);
  // One message to the page ("sendMessage"); false when it converts to nothing.
  virtual bool AddMessage(const CSessionMessage& message);
  // Without `history` each one as AddMessage; with it one history call for
  // all that convert (none: no call). True when that call was made.
  virtual bool AddMessages(const std::vector<CSessionMessage>& messages, bool history);
  // Composes the message from the input box; false (maybe after a box)
  // when there is nothing to send or it is over the limits.
  virtual bool GetInputMessage(CSessionMessage& message);
  // AddMessages without history; a pending input is then cleared.
  void AppendMessages(const std::vector<CSessionMessage>& messages);
  bool ShowHistoryButton(bool show);
  bool RemoveMessage(const std::wstring& message_id);
  bool UpdateImage(const std::wstring& image_id, const std::wstring& source, const std::wstring& link);
  bool UpdateMsgState(const SessionMessageMarks& marks);

  // Fires "btn_screen_shot" with the window handle (minimised first when the
  // window hides for captures).
  void TakeScreenshot();
  // The capture reported back: the window comes back, `paste` pastes the
  // clipboard into the input box, and the input box takes the focus.
  void OnScreenshotDone(bool paste);

  // Inserts the picture of a chosen file (the chooser's step after the
  // dialog): refuses files over 10 MiB and reports one that fails to load.
  bool InsertChosenImage(const std::wstring& path);

  CIMDisplayUI* GetDisplay() const { return display_; }
  CIMRichEditUI* GetInput() const { return input_; }
  platform::ui::Control* GetSendButton() const { return send_button_; }

  // The folder the image chooser starts in (shared by every pane).
  static std::wstring ChooserFolder();

 private:
  void OnNotify(platform::ui::Notify& msg);
  bool Mine(const platform::ui::Control* control) const;
  void OnClick(platform::ui::Notify& msg);
  void OnMenuClick(const std::string& command);
  void OnDisplayNotify(platform::ui::Notify& msg);
  void OnEmotionClick(platform::ui::Notify& msg);
  void SendMessage();
  void OpenImageChooser();
  // The named control of the pane and its rectangle on the screen; null when missing.
  platform::ui::Control* ButtonOnScreen(const char* name, platform::ui::Rect* rect);
  void ShowEditMenu();
  void ShowScreenshotMenu();
  void ShowSendModeMenu();
  void AskSendMode(int mode);
  int Fire(const wchar_t* name, void* data = nullptr);
  void Box(const std::wstring& text);
  platform::WindowHandle Window() const;

  CXMLWnd* owner_;
  CIMDisplayUI* display_ = nullptr;
  CIMRichEditUI* input_ = nullptr;
  platform::ui::Control* send_button_ = nullptr;
  int64_t session_id_ = 0;
  int session_type_ = 0;
  int window_kind_ = kChatWindowSingle;
  std::wstring self_avatar_, self_name_;
  bool message_pending_ = false;
  bool hide_on_screenshot_ = false;
  bool built_ = false;
  // Cleared at destruction: the manager's notifier then does nothing.
  std::shared_ptr<bool> alive_;
};

}  // namespace orv::winclient::ui::view

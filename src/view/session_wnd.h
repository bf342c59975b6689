// CSessionWnd: the view every chat session window shares, built from
// "SessionWnd.xml": the title area (head image, title, description), the
// chat pane (CIMChatLayoutUI), the side pane of tabs (CIMTabLayoutUI), the
// function bar, files dropped onto the window, and the window behaviour
// (close, maximise, focus, keys). CChatWnd, CMultiChatWnd and CNotifyWnd
// derive from it; each is driven by its controller through the setters
// below and reports to it through CXMLWnd::FireEvent:
//
//   "window_init"        the first layout is done (no data)
//   "window_active"      activation: the flag (1 or 0) carried in the pointer
//   "btn_close"          a close request on a view not yet closed; 1 keeps it
//   "btn_send_file"      1 (offline) or 0 (direct) carried in the pointer
//   "btn_invite", "btn_exit_session"   no data
//   "btn_setting"        a std::wstring* copy of the title
//   "tablayout_close"    a std::wstring* with the closed tab's name
//   "files_drag_drop"    a DropFileList* (dropped or pasted files)
//   "file_opt_<command>" a std::wstring* with the transfer row's id
//
// Event data are valid during the call only. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "facade/transfer_records.h"
#include "platform/ui/drop_target.h"
#include "platform/ui/icons.h"
#include "platform/ui/messages.h"
#include "view/im_chat_layout_ui.h"
#include "view/im_display_ui.h"
#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

class CIMHeadImageUI;
class CIMTabLayoutUI;

// The session window's timers, set on the chat pane.
inline constexpr uint32_t kWheelFocusTimer = 62;   // gives the focus back after the wheel
inline constexpr uint32_t kWheelFocusTickMs = 100;
inline constexpr uint64_t kWheelFocusIdleMs = 500;
inline constexpr uint32_t kActiveFocusTimer = 63;  // focuses the input box after activation
inline constexpr uint32_t kActiveFocusDelayMs = 100;
// Posted at "windowinit": "window_init" reaches the controller after Create
// returned, once it installed its callback (the first layout comes inside
// Create, where no callback is installed yet).
inline constexpr uint32_t kWindowInitMessage = platform::ui::WM_USER + 0x136;
// The screen capture reports back (lParam 1: paste the capture).
inline constexpr uint32_t kScreenshotDoneMessage = 0x1409;
// The file-transfer page of the side pane.
inline constexpr int kFileTransferListWidth = 250;
// What the icon size is rounded up to.
inline constexpr unsigned kIconSizeStep = 16;

// What "drop" carries in its lParam (valid during the notification).
struct SessionDropData {
  const std::vector<std::string>* files = nullptr;  // whole paths, UTF-8
  uint32_t key_state = 0;
  int x = 0, y = 0;  // client coordinates
  uint32_t effect = platform::ui::DropEffect::kNone;
};

class CSessionWnd;

// The view's drop target: answers copy while accepting and sends "drop"
// and "dragleave" to the control under the pointer. Part of the view.
class CDropTargetEx : public platform::ui::DropTarget {
 public:
  explicit CDropTargetEx(CSessionWnd* view) : view_(view) {}
  void SetAccept(bool accept) { accept_ = accept; }
  bool Accepts() const { return accept_; }

  uint32_t DragEnter(const platform::ui::DragData& data) override;
  uint32_t DragOver(const platform::ui::DragData& data) override;
  void DragLeave() override;
  uint32_t Drop(const platform::ui::DragData& data) override;

 private:
  // The control under a screen point and the point in client coordinates.
  platform::ui::Control* ControlAt(platform::ui::Point screen, platform::ui::Point* client) const;
  platform::ui::Control* LastControl() const;

  CSessionWnd* view_;
  bool accept_ = false;
  uint64_t last_control_ = 0;  // weak: a control id of the view's manager
  uint32_t key_state_ = 0;
};

class CSessionWnd : public CXMLWnd {
 public:
  // `kind`: the derived view's ChatWindowKind (copied into the pane).
  explicit CSessionWnd(int kind);
  ~CSessionWnd() override;

  std::string GetWindowClassName() const override { return kViewWindowName; }
  int GetWindowKind() const { return kind_; }
  bool IsInitialised() const { return initialised_; }

  // Setters of the controllers; each does nothing without its control.
  // The icon file at the icon size rounded up to 16; icon 101 when it fails.
  void SetWindowIcon(const std::wstring& icon_file);
  void SetTitle(const std::wstring& title);
  void SetSelfAvatar(const std::wstring& avatar);
  void SetSelfName(const std::wstring& name);
  void SetDescribe(const std::wstring& text);
  void SetHeadImages(const std::vector<std::wstring>& images);
  void SetSendMode(int mode);
  void SetSessionId(int64_t id, int type);
  bool RemoveMessage(const std::wstring& message_id);
  bool UpdateImage(const std::wstring& image_id, const std::wstring& source, const std::wstring& link);
  bool UpdateMsgState(const SessionMessageMarks& marks);
  // Rows of the side pane's transfer list (operation 3 removes a row); the
  // tab comes with the first row and goes with the last. `reset` starts
  // from an empty list.
  void UpdateFileTransferList(const std::vector<FileTransferListItem>& rows, bool reset);

  // What the controller reads: the last restored client size and the clock
  // tick it changed at (0 before any).
  platform::ui::Size GetRestoredSize() const { return restored_size_; }
  uint64_t GetRestoredSizeTime() const { return restored_size_time_; }

  CIMChatLayoutUI* GetChatLayout() const { return chat_layout_; }
  CIMTabLayoutUI* GetTabLayout() const { return tab_layout_; }
  CIMHeadImageUI* GetHeadImage() const { return head_image_; }
  CDropTargetEx& GetDropTarget() { return drop_target_; }

  // Fires "files_drag_drop" with the valid names (directories flagged);
  // nothing when none is left. Logs the counts.
  void DragDropHandle(const std::vector<std::string>& files);

 protected:
  void InitWindow() override;
  platform::ui::Control* CreateControl(const std::string& class_name) override;
  void Notify(platform::ui::Notify& msg) override;
  bool OnClick(platform::ui::Notify& msg) override;
  int64_t ResponseDefaultKeyEvent(uint64_t key) override;
  int64_t OnSysCommand(uint64_t wparam, int64_t lparam, bool& handled) override;
  int64_t HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) override;
  void OnFinalMessage(platform::WindowHandle window) override;

  virtual void OnMenuClick(platform::ui::Notify& msg);
  virtual void OnWindowActive(bool active);

  // The input box is empty (true without a pane).
  bool InputIsEmpty() const;
  // Gives the input box the focus when the window is active, initialised,
  // not closed and the input box lacks it.
  void FocusInput();

  platform::ui::Control* btn_max_ = nullptr;
  platform::ui::Control* btn_restore_ = nullptr;
  CIMHeadImageUI* head_image_ = nullptr;
  platform::ui::Control* lb_title_ = nullptr;
  platform::ui::Control* lb_describe_ = nullptr;
  CIMChatLayoutUI* chat_layout_ = nullptr;
  CIMTabLayoutUI* tab_layout_ = nullptr;
  platform::ui::Control* hl_funbar_ = nullptr;
  platform::ui::Control* btn_send_file_ = nullptr;
  platform::ui::Control* btn_invite_ = nullptr;
  platform::ui::Control* btn_exit_session_ = nullptr;
  platform::ui::Control* btn_setting_ = nullptr;

 private:
  void OnTimer(uint32_t id);
  void OnWheel(int64_t lparam);
  bool IsOverDisplay(platform::ui::Point screen) const;
  void UpdateMaxButtons();
  void OnSizeMessage(uint64_t kind, int64_t lparam);
  bool OnKeyMessage(uint32_t code, uint64_t wparam);

  const int kind_;
  CDropTargetEx drop_target_;
  bool initialised_ = false;
  std::shared_ptr<const platform::ui::Icon> icon_;
  platform::ui::Size restored_size_;
  uint64_t restored_size_time_ = 0;
  bool focus_saved_ = false;
  uint64_t saved_focus_ = 0;  // weak: a control id; 0: no control had it
  uint64_t last_wheel_ = 0;
};

}  // namespace orv::winclient::ui::view

// COvSessionWnd: the controller every chat session window shares (one-to-one,
// multi-person and notice windows derive from it). It holds what it knows of
// its session, answers the view's events (its event table, then EventHandler's
// own names), sends typed messages to the facade's sending thread, loads the
// first page and older pages of history, feeds the page what the session
// window registry pushes, stores the window size and closes asynchronously.
//
// Threads: the view is touched only on the UI thread (OnUiThread hands the
// work over and waits). The registry calls in on the UI thread; "window_init"
// starts Init on the init thread; the close runs on a worker of the
// application object; the peer poller of a one-to-one window runs on this
// window's own runner. The flags both sides touch are atomics.
//
// Freed by its owner (the registry) once the last reference goes, never
// inside one of its own handlers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/delegate_manager.h"
#include "control/ov_session_file_actions.h"
#include "control/ov_view_controller.h"
#include "control/session_wnd_controller.h"
#include "facade/contact_records.h"
#include "facade/session_message.h"
#include "facade/shadow_holder.h"
#include "facade/transfer_records.h"
#include "platform/threads/thread.h"

namespace orv::winclient::ui::view {
class CSessionWnd;
}

namespace orv::winclient::ui::ctrl {

// The page's first load end, as a latch: set once, waited on with a limit.
class CDisplayInitLatch {
 public:
  void Set();
  bool IsSet() const;
  // True when set within timeout_ms (negative: no limit).
  bool Wait(int timeout_ms) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

class COvSessionWnd : public COvViewController,
                      public ISessionWndController,
                      public std::enable_shared_from_this<COvSessionWnd> {
 public:
  // How long the close waits for the page's first load by default (ms).
  static constexpr int kDefaultCloseWaitMs = 10000;
  // The first page's size bounds (the session's unread count clamped).
  static constexpr int kFirstPageMin = 3;
  static constexpr int kFirstPageMax = 20;
  // The size of one older page.
  static constexpr int kOlderPageSize = 10;

  // What finishes a close once the window's own work is done (by default the
  // application object's CloseSession, which has the registry save the size,
  // mark the session inactive, close the view and forget the window). Called
  // on the closing worker thread.
  using SessionCloser = std::function<void(int64_t session_id, int session_type)>;
  // Runs the screen capture for the view's window (the application object's).
  using ScreenCapture = std::function<int(platform::WindowHandle window)>;

  explicit COvSessionWnd(int session_type);
  ~COvSessionWnd() override;

  const wchar_t* GetWindowClassName() override { return L"OvBaseWnd"; }
  void RegisterEventHandlers() override;
  int EventHandler(COvUIEvent& event) override;

  // ---- the registry's operations (UI thread unless said otherwise) ----
  // Builds the hidden view; false when its layout gives no window.
  bool CreateView(platform::WindowHandle parent) override;
  void CloseView() override;
  bool HasView() override { return COvViewController::HasView(); }
  void ShowView(bool show) override;
  void CenterWindow() override;
  // SESSION_WND_SIZE: sets the window's size, keeping its top-left corner.
  void LoadWindowSize() override;
  // Stores the size when this view changed it after the last stored one.
  void SaveWindowSize() override;
  void SetSessionInactive() override;
  // Live messages are appended (and may flash the window or ask for the
  // peer's status); history comes as one older page. Dropped while closing.
  void AddMessages(const std::vector<CSessionMessage>& messages, bool history) override;
  void RemoveMessage(const std::wstring& local_id) override;
  // `link` the original's path, `text` the path shown.
  void UpdateImage(const std::wstring& image_id, const std::wstring& link, const std::wstring& text) override;
  void UpdateMessageState(const CSessionMessage& message) override { UpdateMessageState(message.marks); }
  void UpdateMessageState(const SessionMessageMarks& marks);
  void ModifyCardInfo(const CSessionMessage& message) override;
  void UpdateFileTransferList(const std::vector<FileTransferListItem>& rows) override {
    UpdateFileTransferList(rows, false);
  }
  void UpdateFileTransferList(const std::vector<FileTransferListItem>& rows, bool reset);
  // Hides the more-history control for good.
  void ShowHistoryButton();
  void HideHistoryButton() override { ShowHistoryButton(); }
  // Runs Init again on the init thread (members or name changed).
  void RestartWndInit() override;

  // ---- session data (any thread) ----
  void SetSessionID(int64_t id) override;
  int64_t GetSessionID() const { return session_id_.load(); }
  void SetSessionType(int type) { session_type_.store(type); }
  int GetSessionType() const { return session_type_.load(); }
  void SetCompanyID(int64_t id) override { company_id_.store(id); }
  int64_t GetCompanyID() const { return company_id_.load(); }
  void SetNewSession(bool fresh) { new_session_.store(fresh); }
  bool IsNewSession() const { return new_session_.load(); }
  void SetIsMember(bool member) { is_member_.store(member); }
  bool IsMember() const { return is_member_.load(); }
  bool IsClosing() const { return closing_.load(); }
  bool IsDisplayInitialised() const { return display_init_.IsSet(); }

  // ---- view setters (any thread; nothing without a view) ----
  void SetSelfAvatar(const std::wstring& avatar);
  void SetSelfName(const std::wstring& name);
  void SetHeadImages(const std::vector<std::wstring>& images);
  void SetHeadImage(const std::wstring& image);
  void SetTitle(const std::wstring& title);
  void SetDescribe(const std::wstring& text);
  void SetHideShot(bool hide);
  void SetSendMode(int mode);
  void SetWindowIcon(const std::wstring& icon_file);

  // Tells the peer poller (when one runs) to look again: `value` 1 after an
  // activation, 0 after a message from the peer.
  void RefreshPeerStatus(int64_t value);

  // ---- closing ----
  // Starts OnClose on a tracked worker of the application object.
  void AsyncCloseWnd();
  // One window closes at a time (a process-wide lock). Waits up to
  // `wait_ms` for Init and the page's first load; a page that did not load
  // by then is given up (a later load end is ignored and the view's close
  // ends the page). Then the window's runner stops and the closer runs.
  // Blocks.
  void OnClose(int wait_ms);
  void SetCloseWaitMs(int ms) { close_wait_ms_.store(ms); }
  // Whether OnClose holds the close lock now.
  bool IsCloseRunning() const { return close_running_.load(); }
  // The invite picker's window while it is open, else 0 (UI thread).
  platform::WindowHandle InviteWindow();

  // Process-wide hooks of the application object (tests set their own).
  static void SetSessionCloser(SessionCloser closer);
  static void SetScreenCapture(ScreenCapture capture);
  // The worker runner the closes start on (default: the application object's).
  static void SetWorkerRunner(CDelegateManager* runner);
  // The runner the closes and the file actions start their workers on.
  static CDelegateManager& GetWorkerRunner();
  // Forgets the tick of the last stored window size (tests).
  static void ResetStoredSizeTick();

  // Sends a message to the facade's sending thread, which then owns it.
  // 0 handed over; 1 refused with a box (offline, not a member), the
  // message left with the caller.
  int PostSessionMessage(std::unique_ptr<CSessionMessage>& message);

 protected:
  // The view of the subclass (its kind and layout).
  view::CXMLWnd* MakeView() override = 0;
  int OnViewEvent(COvUIEvent& event) override { return EventHandler(event); }
  view::CSessionWnd* SessionView();

  // Handlers of the event table.
  int OnSendMsg(COvUIEvent& event);
  int OnIMDisplayInit(COvUIEvent& event);
  int OnLoadMoreHistory(COvUIEvent& event);
  int OnResendMessage(COvUIEvent& event);
  // The file-transfer and page-link actions of the table (their own file,
  // ov_session_wnd_file_actions.cpp): 0 is "not handled".
  int OnReuploadFile(COvUIEvent& event);
  int OnRedownloadFile(COvUIEvent& event);
  int OnDownloadFile(COvUIEvent& event);
  int OnCancelTransfer(COvUIEvent& event);
  int OnDisplayClick(COvUIEvent& event);
  int OnOpenNotice(COvUIEvent& event);
  int OnFilesDragDrop(COvUIEvent& event);
  // "file_opt_<command>" of the transfer list (the row's task id as data).
  int OnFileOption(const std::wstring& command, COvUIEvent& event);
  // "btn_send_file" of a member: 0 direct, 1 offline.
  void OnSendFile(int offline);
  // Asks (when `ask`) before the session's running transfers stop; false
  // when the user declined, and the transfers go on.
  bool StopTransfers(bool ask);
  // This window as the file actions see it (ov_session_file_actions.h).
  SessionFileContext FileContext();
  // "btn_invite" of a member: the member picker (ov_session_wnd_invite.cpp),
  // shown again while it is open.
  virtual void ShowInviteWnd();
  // Lets an open invite picker go (its window goes with this one's).
  void CloseInviteWnd();

  // After CreateView (UI thread or any): the shadow around the window and
  // the dropped-file and copied-data messages let through its filter.
  void AddShadowAndDropMessages(CShadowHolder& shadow);
  // ENTER_SEND and HIDE_SHOT of the per-user settings into the view.
  void ApplyInputSettings();

  // An information box ("提示") owned by the window, or by none.
  void InfoBox(const std::wstring& text, bool owned = true);

  // The window's own runner (the peer poller runs on it).
  CDelegateManager& Runner() { return runner_; }
  // Ends the window's own threads (serving hand-overs on the UI thread); a
  // subclass whose threads use it calls this first in its destructor.
  void StopRunner();
  void SetPeerThread(platform::ThreadId id) { peer_thread_.store(id); }
  platform::ThreadId PeerThread() const { return peer_thread_.load(); }

 private:
  bool ShouldFlash(const std::vector<CSessionMessage>& messages) const;
  void AfterLiveMessages(const std::vector<CSessionMessage>& messages);
  static int CloseThunk(void* self, int);

  CDelegateManager runner_;
  std::atomic<int64_t> session_id_{0};
  std::atomic<int> session_type_{1};
  std::atomic<int64_t> company_id_{-1};
  std::atomic<bool> is_member_{true};
  std::atomic<bool> new_session_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> display_abandoned_{false};
  std::atomic<bool> close_running_{false};
  std::atomic<int> close_wait_ms_{kDefaultCloseWaitMs};
  CDisplayInitLatch display_init_;
  std::atomic<platform::ThreadId> peer_thread_{0};
  platform::WindowHandle invite_hwnd_ = 0;  // UI thread: the invite picker's window
};

}  // namespace orv::winclient::ui::ctrl

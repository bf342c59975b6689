/*
 * Runs one chat window from its first page load to its close. View events enter by EventHandler or
 * the handlers bound in RegisterEventHandlers; outgoing messages are posted to the API's sending
 * thread, and pushed updates reach the view through OnUiThread. A close normally runs on a worker:
 * AsyncCloseWnd raises `closing_`, then OnClose marks the session inactive, waits for the init and
 * the display latch, stops the window's threads and ends the session. Pushes that test IsClosing
 * are dropped from then on. The hooks, the close lock and the stored size tick are shared by all
 * windows of the process.
 */
#include "control/ov_session_wnd.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/interface_trace.h"
#include "common/ov_utils.h"
#include "control/ov_session_wnd_manager.h"
#include "control/ov_setting_manager.h"
#include "control/ov_ui_main.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "facade/recent_session_list.h"
#include "facade/request_records.h"
#include "facade/session_data.h"
#include "facade/session_data_store.h"
#include "facade/ui_thread_values.h"
#include "platform/ui/attention.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "view/im_chat_layout_ui.h"
#include "view/im_display_ui.h"
#include "view/im_head_image_ui.h"
#include "view/session_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

// ---- the latch ----

void CDisplayInitLatch::Set() {
  {
    // The flag changes under the mutex, so a waiter that has just tested it and is about to sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

bool CDisplayInitLatch::IsSet() const {
  std::lock_guard<std::mutex> lock(mu_);
  return set_;
}

// A negative time-out waits without end, 0 merely tests the flag, and a positive one gives up
// after that many milliseconds. The result is the flag's value at the end, so a spurious wake-up
// does not count as set.
bool CDisplayInitLatch::Wait(int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  if (timeout_ms < 0) {
    cv_.wait(lock, [&] { return set_; });
    return true;
  }
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return set_; });
}

// ---- process-wide state ----

namespace {

std::mutex& CloseLock() {
  static std::mutex lock;  // one window closes at a time
  return lock;
}

// The change tick of the last stored window size (UI thread only).
uint64_t g_stored_size_tick = 0;

// Held just while a hook is stored or read, never while one runs, so a hook may itself call the
// setters without a deadlock.
std::mutex g_hooks_mu;
COvSessionWnd::SessionCloser g_closer;        // guarded by g_hooks_mu
COvSessionWnd::ScreenCapture g_capture;       // guarded by g_hooks_mu
CDelegateManager* g_worker_runner = nullptr;  // guarded by g_hooks_mu

// The lock covers the reading of the pointer, not the use of the reference, so an installed runner
// must outlive the calls made through it. Without one the work goes to COvUIMain's runner.
CDelegateManager& WorkerRunner() {
  std::lock_guard<std::mutex> lock(g_hooks_mu);
  return g_worker_runner ? *g_worker_runner : COvUIMain::GetInstance().Runner();
}

SessionDataStore& DataStore() {
  SessionDataStore* store = COvAPI::GetInstance().GetSessionDataStore();
  return store ? *store : SessionDataStore::GetInstance();
}

// Session ids travel in their low 32 bits where the facade asks (the wire form).
int64_t Low32(int64_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id)); }

// For these events the data pointer carries a plain integer, not an address, and must not be
// dereferenced.
intptr_t FlagOf(const COvUIEvent& event) { return reinterpret_cast<intptr_t>(event.data); }

}  // namespace

void COvSessionWnd::SetSessionCloser(SessionCloser closer) {
  std::lock_guard<std::mutex> lock(g_hooks_mu);
  g_closer = std::move(closer);
}

void COvSessionWnd::SetScreenCapture(ScreenCapture capture) {
  std::lock_guard<std::mutex> lock(g_hooks_mu);
  g_capture = std::move(capture);
}

void COvSessionWnd::SetWorkerRunner(CDelegateManager* runner) {
  std::lock_guard<std::mutex> lock(g_hooks_mu);
  g_worker_runner = runner;
}

CDelegateManager& COvSessionWnd::GetWorkerRunner() { return WorkerRunner(); }

// With the mark back at 0, SaveWindowSize stores the size of the next window whose size tick is
// above 0.
void COvSessionWnd::ResetStoredSizeTick() { g_stored_size_tick = 0; }

// ---- life ----

COvSessionWnd::COvSessionWnd(int session_type) : COvViewController("SessionWnd.xml") {
  session_type_.store(session_type);
}

// The init and the window's threads end here, while the members still exist; a join left to the
// base destructor would come after they were destroyed.
COvSessionWnd::~COvSessionWnd() {
  JoinInit();
  StopRunner();
}

// A thread of the window may be inside an OnUiThread call that needs the UI thread, so the UI
// thread takes a different shutdown, with a time-out. Other threads can use the plain one.
void COvSessionWnd::StopRunner() {
  const int left = GetUIThreadId() == platform::CurrentThreadId() ? runner_.ShutdownServing(CDelegateManager::kDefaultShutdownTimeoutMs)
                                                                   : runner_.Shutdown();
  if (left != 0) LOG(WARNING) << "COvSessionWnd: a thread of the window still runs";
  // The id is forgotten because the system may give the id of an ended thread to a new one, which
  // would then receive the status messages.
  peer_thread_.store(0);
}

// Null without a view and also when the view is of another class, so callers test the result. They
// call it inside OnUiThread, since the view belongs to that thread.
view::CSessionWnd* COvSessionWnd::SessionView() { return dynamic_cast<view::CSessionWnd*>(View()); }

bool COvSessionWnd::CreateView(platform::WindowHandle /*parent*/) {
  bool made = false;
  // The lambda writes to a local by reference, which relies on OnUiThread returning after the
  // lambda has run; the getters and pushes below rely on it too.
  OnUiThread([&] { made = Create(); });
  return made;
}

void COvSessionWnd::CloseView() {
  // Raised first so that pushes arriving during the close are dropped. It also makes a later
  // AsyncCloseWnd return without starting a job.
  closing_.store(true);
  CloseInviteWnd();
  COvViewController::CloseView();
}

void COvSessionWnd::ShowView(bool show) {
  OnUiThread([&] {
    view::CXMLWnd* v = View();
    if (!v) return;
    if (show) {
      v->ShowWindow(true, true);
      (void)pui::SwitchToWindow(GetHWND());
    } else {
      v->ShowWindow(false, true);
    }
  });
}

void COvSessionWnd::CenterWindow() { COvViewController::CenterWindow(); }

// ---- event table ----

void COvSessionWnd::RegisterEventHandlers() {
  // Turns a member function into a handler. The result holds a bare `this`, so the table must not
  // be used once the window is gone.
  auto bind = [this](int (COvSessionWnd::*handler)(COvUIEvent&)) {
    return [this, handler](COvUIEvent& event) { return (this->*handler)(event); };
  };
  RegisterHandler(L"btn_sendmsg", bind(&COvSessionWnd::OnSendMsg));
  RegisterHandler(L"im_display_init", bind(&COvSessionWnd::OnIMDisplayInit));
  RegisterHandler(L"display_reupload_click", bind(&COvSessionWnd::OnReuploadFile));
  RegisterHandler(L"display_redownload_click", bind(&COvSessionWnd::OnRedownloadFile));
  RegisterHandler(L"display_download_click", bind(&COvSessionWnd::OnDownloadFile));
  RegisterHandler(L"display_cancle_transfer_click", bind(&COvSessionWnd::OnCancelTransfer));
  // Opening a file, its folder, an image or a link shares one handler; the whole event is passed
  // on, so its name stays available there.
  RegisterHandler(L"display_openfile_click", bind(&COvSessionWnd::OnDisplayClick));
  RegisterHandler(L"display_openfolder_click", bind(&COvSessionWnd::OnDisplayClick));
  RegisterHandler(L"display_resend_msg_click", bind(&COvSessionWnd::OnResendMessage));
  RegisterHandler(L"btn_dishistory", bind(&COvSessionWnd::OnLoadMoreHistory));
  RegisterHandler(L"disimage_dbclick", bind(&COvSessionWnd::OnDisplayClick));
  RegisterHandler(L"display_url_link_click", bind(&COvSessionWnd::OnDisplayClick));
  RegisterHandler(L"display_open_notice_click", bind(&COvSessionWnd::OnOpenNotice));
  RegisterHandler(L"files_drag_drop", bind(&COvSessionWnd::OnFilesDragDrop));
}

// Tests the names handled in place first. A result of 1 for "btn_close" or "tablayout_close" means
// that StopTransfers returned false and the close goes no further here.
int COvSessionWnd::EventHandler(COvUIEvent& event) {
  const std::wstring& name = event.name;
  if (name == L"window_active") {
    if (FlagOf(event) == 1) RefreshPeerStatus(1);
    return 0;
  }
  if (name == L"window_init") {
    StartInit(true);
    return 0;
  }
  if (name == L"btn_close") {
    LOG(INFO) << "orv::winclient::ui::ctrl::COvSessionWnd::EventHandler ON btn_close";
    if (!StopTransfers(true)) return 1;
    AsyncCloseWnd();
    return 0;
  }
  if (name == L"btn_screen_shot") {
    ScreenCapture capture;
    {
      // Copied under the lock and called outside it, so a capture already under way keeps its own
      // hook when SetScreenCapture installs another.
      std::lock_guard<std::mutex> lock(g_hooks_mu);
      capture = g_capture;
    }
    if (!capture) {
      LOG(WARNING) << "COvSessionWnd: no screen capture is installed";
      return 0;
    }
    struct Job {
      ScreenCapture capture;
      platform::WindowHandle window;
    };
    // The job is a bare pointer until the delegate runs and takes it into a unique_ptr. The
    // event's data is the window handle as an integer.
    auto* job = new Job{std::move(capture), static_cast<platform::WindowHandle>(reinterpret_cast<uintptr_t>(event.data))};
    CDelegate call{job, [](void* object, int) {
                     std::unique_ptr<Job> owned(static_cast<Job*>(object));
                     return owned->capture(owned->window);
                   }};
    const int result = WorkerRunner().Invoke(call, 0, true);
    if (result != 0) delete job;  // the thread did not start, so the job is still ours
    return result;
  }
  static const wchar_t kFileOption[] = L"file_opt_";
  // The array size counts the closing null, hence the - 1: "file_opt_" gives 10 - 1 = 9, and
  // "file_opt_open" reaches OnFileOption as "open". A name shorter than the prefix simply compares
  // unequal.
  if (name.compare(0, sizeof(kFileOption) / sizeof(wchar_t) - 1, kFileOption) == 0) {
    (void)OnFileOption(name.substr(sizeof(kFileOption) / sizeof(wchar_t) - 1), event);
    return 0;
  }
  if (name == L"tablayout_close") {
    const auto* tab = static_cast<const std::wstring*>(event.data);
    // Other tabs, and an event without a tab name, close without touching the transfers.
    if (tab && *tab == L"tab_file_transfer" && !StopTransfers(true)) return 1;
    return 0;
  }
  if (name == L"btn_invite") {
    if (IsMember())
      ShowInviteWnd();
    else
      InfoBox(L"您已不是该会话的成员，无法邀请新成员！");
    return 0;
  }
  if (name == L"btn_send_file") {
    if (IsMember())
      OnSendFile(static_cast<int>(FlagOf(event)));
    else
      InfoBox(L"您已不是该会话的成员，无法进行文件发送！");
    return 0;
  }
  if (name == L"hidewnd_shot") return COvSettingManager::GetInstance().SetHideShot(FlagOf(event) != 0);
  if (name == L"sendmsg_enter") return COvSettingManager::GetInstance().SetEnterSend(FlagOf(event) != 0);
  // Names not tested above, such as those bound in RegisterEventHandlers, go on to the base class.
  return COvViewController::EventHandler(event);
}

void COvSessionWnd::AddShadowAndDropMessages(CShadowHolder& shadow) {
  // Messages a window that takes dropped files lets through its message filter.
  constexpr unsigned kDropFilesMessage = 0x233, kCopyDataMessage = 0x4A, kCopyGlobalDataMessage = 0x49;
  OnUiThread([&] {
    // A holder that already has a shadow is left alone, so a repeated call does not make a second
    // one.
    if (!shadow.shadow()) (void)shadow.Create(GetHWND());
  });
  void* window = reinterpret_cast<void*>(static_cast<uintptr_t>(GetHWND()));
  for (unsigned message : {kDropFilesMessage, kCopyDataMessage, kCopyGlobalDataMessage})
    (void)COvUtils::AllowWindowMessage(window, message);
}

void COvSessionWnd::ApplyInputSettings() {
  int enter = 0, hide = 0;
  // A getter that returns false leaves the view's present mode as it is; the 0 above is then not
  // applied.
  if (COvSettingManager::GetInstance().GetEnterSend(enter)) SetSendMode(enter ? 1 : 0);
  if (COvSettingManager::GetInstance().GetHideShot(hide)) SetHideShot(hide != 0);
}

void COvSessionWnd::InfoBox(const std::wstring& text, bool owned) {
  (void)pui::MessageBox(owned ? GetHWND() : 0, text, L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
}

// ---- sending ----

int COvSessionWnd::OnSendMsg(COvUIEvent& event) {
  // Ownership moves from the event to this method, and the event's pointer is cleared so that
  // nobody frees the message a second time.
  std::unique_ptr<CSessionMessage> message(static_cast<CSessionMessage*>(event.data));
  event.data = nullptr;
  if (!message) return 0;
  if (!IsMember()) {
    InfoBox(L"您已不是该会话成员或该会话已经无效！", false);
    return 0;
  }
  return PostSessionMessage(message);  // a refused message is freed here
}

// Returns 0 when posted, 1 when refused. After a refusal by the first two checks the caller still
// owns the message; once the post is built it is gone whatever the outcome, so callers must not
// read it after a failure.
int COvSessionWnd::PostSessionMessage(std::unique_ptr<CSessionMessage>& message) {
  COvAPI& api = COvAPI::GetInstance();
  if (api.GetOfflineFlag() != 0) {
    InfoBox(L"当前网络已断开，不能发送消息，请在网络恢复后再重试。");
    return 1;
  }
  // OnResendMessage arrives here without the membership test that OnSendMsg makes, so it is made
  // here for both.
  if (!IsMember()) {
    InfoBox(L"您已不是该会话的成员，不能发送消息。");
    return 1;
  }
  const platform::ThreadId sender = api.GetWorkerThreadId(0);
  platform::Message post(IM_SEND_SESSION_MSG, std::move(message));
  if (sender == 0 || !platform::PostThreadMessage(sender, std::move(post))) {
    LOG(WARNING) << "COvSessionWnd: the sending thread does not run; the message is dropped";
    return 1;  // the failed post freed it
  }
  return 0;
}

// ---- history ----

int COvSessionWnd::OnIMDisplayInit(COvUIEvent&) {
  if (display_abandoned_.load() || display_init_.IsSet()) return 0;  // once, and never after the close gave up
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvSessionWnd::OnIMDisplayInit");
  const int64_t id = GetSessionID();
  const int type = GetSessionType();
  LOG(INFO) << "orv::winclient::ui::ctrl::COvSessionWnd::OnIMDisplayInit nSessionID=" << id << " SessionType=" << type
            << " bNewSession=" << IsNewSession() << " bIsMember=" << IsMember();
  if (IsNewSession()) {
    ShowHistoryButton();
  } else {
    // The first page is sized to cover the unread messages within fixed bounds: 0 unread still
    // asks for kFirstPageMin, and more than kFirstPageMax is cut to that, leaving the rest to
    // OnLoadMoreHistory.
    const int unread = CRecentSessionList::GetInstance().GetUnreadCount(id, type);
    auto request = std::make_unique<HistoryRequest>();
    // Only the request carries the short form: id 4294967301 (0x100000005) goes out as 5, and a
    // low half of 0xFFFFFFFF as -1. The local stores are searched with the full id.
    request->session_id = Low32(id);
    request->session_type = type;
    request->count = std::clamp(unread, kFirstPageMin, kFirstPageMax);
    request->method = 2;
    if (COvAPI::GetInstance().GetHistoryMessage(std::move(request)) != 0)
      LOG(WARNING) << "COvSessionWnd: the first page of session " << id << " could not be asked for";
  }
  COvAPI::GetInstance().SetSessionIsActive(Low32(id), type, true);
  // Set last, so a close waiting in OnClose goes on only after the page was asked for and the
  // session marked active. A failed history request sets it too and does not hold up the close.
  display_init_.Set();
  return 0;
}

// Asks for a page relative to the first message held locally. Without session data there is no
// reference point, and nothing is asked for.
int COvSessionWnd::OnLoadMoreHistory(COvUIEvent&) {
  std::shared_ptr<CSessionData> data;
  if (!DataStore().Find(GetSessionID(), GetSessionType(), data) || !data) return 0;
  SessionMessageMarks first;
  data->GetFirstMarks(first);
  auto request = std::make_unique<HistoryRequest>();
  request->session_id = Low32(GetSessionID());
  request->session_type = GetSessionType();
  // Negative marks are sent as 0: a first message with msg_id -1 and unsent_seq 7 gives the
  // references 0 and 7.
  request->ref_msg_id = std::max(first.msg_id, 0);
  request->ref_unsent_seq = std::max(first.unsent_seq, 0);
  request->count = kOlderPageSize;
  request->method = 3;
  (void)COvAPI::GetInstance().GetHistoryMessage(std::move(request));
  return 0;
}

int COvSessionWnd::OnResendMessage(COvUIEvent& event) {
  const auto* id = static_cast<const std::wstring*>(event.data);
  if (!id || id->compare(0, 4, L"msg-") != 0) return 0;
  std::shared_ptr<CSessionData> data;
  if (!DataStore().Find(GetSessionID(), GetSessionType(), data) || !data) return 0;
  // The stored message is copied because posting consumes what it is given; the session data keeps
  // its own.
  auto copy = std::make_unique<CSessionMessage>();
  if (!data->FindMessage(*id, *copy)) return 0;
  SessionMessageMarks marks = copy->marks;  // a failed post frees the copy
  // A message without an unsent number is not posted at all. It and a refused post both fall
  // through, and the view shows the message as failed.
  if (marks.unsent_seq != 0 && PostSessionMessage(copy) == 0) return 0;
  marks.status = SESSION_MESSAGE_FAILED;
  UpdateMessageState(marks);
  return 0;
}

// ---- what the registry pushes ----

void COvSessionWnd::AddMessages(const std::vector<CSessionMessage>& messages, bool history) {
  // Everything pushed to a closing window is dropped, before the UI thread is involved.
  if (IsClosing() || messages.empty()) return;
  OnUiThread([&] {
    view::CSessionWnd* v = SessionView();
    view::CIMChatLayoutUI* pane = v ? v->GetChatLayout() : nullptr;
    if (!pane) return;
    if (history)
      (void)pane->AddMessages(messages, true);
    else
      pane->AppendMessages(messages);
  });
  // Runs after the messages were handed to the pane; older pages from the history neither flash
  // the window nor refresh the peer's status.
  if (!history) AfterLiveMessages(messages);
}

// One message from somebody else is enough, and so is a file card even when it is our own; a batch
// of our own plain texts does not flash.
bool COvSessionWnd::ShouldFlash(const std::vector<CSessionMessage>& messages) const {
  return std::any_of(messages.begin(), messages.end(), [](const CSessionMessage& m) {
    return m.from_me == 0 || m.kind == SESSION_MESSAGE_FILE_CARD;
  });
}

void COvSessionWnd::AfterLiveMessages(const std::vector<CSessionMessage>& messages) {
  // Both stay false when there is no view, so neither a flash nor a refresh follows.
  bool foreground = false, flash = false;
  OnUiThread([&] {
    if (!View()) return;
    foreground = pui::Window::GetActiveWindow() == GetHWND();
    flash = !foreground && ShouldFlash(messages);
    if (flash) (void)pui::FlashWindow(GetHWND(), true);
  });
  // Stricter than the flash test: our own file card may flash the window but does not cause a
  // refresh. The window must be in front, where the peer's message can be seen.
  if (foreground && std::any_of(messages.begin(), messages.end(), [](const CSessionMessage& m) { return m.from_me == 0; }))
    RefreshPeerStatus(0);
}

void COvSessionWnd::RemoveMessage(const std::wstring& local_id) {
  if (IsClosing()) return;
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) (void)v->RemoveMessage(local_id);
  });
}

void COvSessionWnd::UpdateImage(const std::wstring& image_id, const std::wstring& link, const std::wstring& text) {
  if (IsClosing()) return;
  OnUiThread([&] {
    // The text goes to the view before the link, the reverse of this method's own order. Both are
    // strings, so the compiler would not notice a swap.
    if (view::CSessionWnd* v = SessionView()) (void)v->UpdateImage(image_id, text, link);
  });
}

void COvSessionWnd::UpdateMessageState(const SessionMessageMarks& marks) {
  if (IsClosing()) return;
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) (void)v->UpdateMsgState(marks);
  });
}

void COvSessionWnd::ModifyCardInfo(const CSessionMessage& message) {
  if (IsClosing()) return;
  OnUiThread([&] {
    view::CSessionWnd* v = SessionView();
    view::CIMChatLayoutUI* pane = v ? v->GetChatLayout() : nullptr;
    if (pane && pane->GetDisplay()) (void)pane->GetDisplay()->ModifyCardInfo(message);
  });
}

void COvSessionWnd::UpdateFileTransferList(const std::vector<FileTransferListItem>& rows, bool reset) {
  if (IsClosing()) return;
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->UpdateFileTransferList(rows, reset);
  });
}

void COvSessionWnd::ShowHistoryButton() {
  OnUiThread([&] {
    view::CSessionWnd* v = SessionView();
    if (view::CIMChatLayoutUI* pane = v ? v->GetChatLayout() : nullptr) (void)pane->ShowHistoryButton(false);
  });
}

void COvSessionWnd::RestartWndInit() {
  // A closing window starts no new init, because OnClose waits for the init just once before it
  // stops the window's threads.
  if (!IsClosing()) StartInit(true);
}

// ---- setters ----

void COvSessionWnd::SetSessionID(int64_t id) {
  // Stored before the view is told, so the id is kept even when no view exists yet.
  session_id_.store(id);
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->SetSessionId(id, GetSessionType());
  });
}

void COvSessionWnd::SetSelfAvatar(const std::wstring& avatar) {
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->SetSelfAvatar(avatar);
  });
}

void COvSessionWnd::SetSelfName(const std::wstring& name) {
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->SetSelfName(name);
  });
}

void COvSessionWnd::SetHeadImages(const std::vector<std::wstring>& images) {
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->SetHeadImages(images);
  });
}

void COvSessionWnd::SetHeadImage(const std::wstring& image) {
  OnUiThread([&] {
    view::CSessionWnd* v = SessionView();
    if (view::CIMHeadImageUI* head = v ? v->GetHeadImage() : nullptr) head->SetHeadImage(image);
  });
}

void COvSessionWnd::SetTitle(const std::wstring& title) {
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->SetTitle(title);
  });
}

void COvSessionWnd::SetDescribe(const std::wstring& text) {
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->SetDescribe(text);
  });
}

void COvSessionWnd::SetHideShot(bool hide) {
  OnUiThread([&] {
    view::CSessionWnd* v = SessionView();
    if (view::CIMChatLayoutUI* pane = v ? v->GetChatLayout() : nullptr) pane->SetHideWindowOnScreenshot(hide);
  });
}

void COvSessionWnd::SetSendMode(int mode) {
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->SetSendMode(mode);
  });
}

void COvSessionWnd::SetWindowIcon(const std::wstring& icon_file) {
  OnUiThread([&] {
    if (view::CSessionWnd* v = SessionView()) v->SetWindowIcon(icon_file);
  });
}

// The counterpart of the activation in OnIMDisplayInit, with the id in the same short form so that
// both calls name the same session.
void COvSessionWnd::SetSessionInactive() {
  COvAPI::GetInstance().SetSessionIsActive(Low32(GetSessionID()), GetSessionType(), false);
}

// Thread id 0 means there is no peer thread, and the request is dropped. The value is 1 when the
// window was activated and 0 when a live message arrived in the foreground.
void COvSessionWnd::RefreshPeerStatus(int64_t value) {
  const platform::ThreadId peer = PeerThread();
  if (peer != 0) (void)platform::PostThreadMessage(peer, platform::Message(IM_REFRESH_PEER_STATUS, 0, value));
}

// ---- window size ----

void COvSessionWnd::LoadWindowSize() {
  int width = 0, height = 0;
  // Without a stored size, or with a width or height of 0 or less, the window keeps the size it
  // has.
  if (!COvSettingManager::GetInstance().GetSessionWndSize(width, height) || width <= 0 || height <= 0) return;
  OnUiThread([&] {
    if (view::CXMLWnd* v = View())
      (void)v->SetWindowPos(pui::ZOrder::kTop, 0, 0, width, height,
                            pui::PosFlag::kNoMove | pui::PosFlag::kNoZOrder | pui::PosFlag::kNoActivate);
  });
}

// Several windows share one stored size, and the latest resize wins. With the mark at 500, a
// window last resized at tick 400 is skipped, while one resized at 600 is stored and moves the
// mark to 600.
void COvSessionWnd::SaveWindowSize() {
  OnUiThread([&] {
    view::CSessionWnd* v = SessionView();
    if (!v || v->GetRestoredSizeTime() <= g_stored_size_tick) return;
    const pui::Size size = v->GetRestoredSize();
    // The mark moves only after a successful store, so a failed one is tried again by the next
    // call.
    if (COvSettingManager::GetInstance().SetSessionWndSize(size.cx, size.cy) == 1)
      g_stored_size_tick = v->GetRestoredSizeTime();
  });
}

// ---- closing ----

namespace {
struct CloseJob {
  COvSessionWnd* wnd;
  std::shared_ptr<COvSessionWnd> keep;  // holds an owned window until its close ends
  int wait_ms;
};
}  // namespace

// The job is freed after OnClose has returned. That drops `keep`, perhaps the last owner, so the
// window must not be touched afterwards.
int COvSessionWnd::CloseThunk(void* object, int) {
  std::unique_ptr<CloseJob> job(static_cast<CloseJob*>(object));
  job->wnd->OnClose(job->wait_ms);
  return 0;
}

void COvSessionWnd::AsyncCloseWnd() {
  LOG(INFO) << "orv::winclient::ui::ctrl::COvSessionWnd::AsyncCloseWnd ON";
  if (closing_.exchange(true)) return;  // one close per window
  auto* job = new CloseJob{this, nullptr, close_wait_ms_.load()};
  job->keep = weak_from_this().lock();  // empty when no shared owner holds the window
  // The close goes to the shared runner and not to the window's own `runner_`, which OnClose shuts
  // down: a job running there would wait for itself.
  if (WorkerRunner().Invoke(CDelegate{job, &COvSessionWnd::CloseThunk}, 0, true) != 0) {
    LOG(ERROR) << "COvSessionWnd: no thread took the close; closing here";
    // A failed Invoke leaves the job with us. It is held until OnClose ends, so `keep` protects
    // the window here as well, and the caller's thread does the waiting.
    std::unique_ptr<CloseJob> owned(job);
    OnClose(owned->wait_ms);
  }
}

// Ends the window in a fixed order: session inactive, init and first load awaited, threads
// stopped, session closed. It blocks the calling thread meanwhile.
void COvSessionWnd::OnClose(int wait_ms) {
  closing_.store(true);
  // Held to the end, also while the closer runs. The mutex is not recursive, so a closer must not
  // run another window's OnClose on this same thread.
  std::lock_guard<std::mutex> lock(CloseLock());
  close_running_.store(true);
  // Clears the flag on every way out, before the close lock is released because it is declared
  // after it. It writes to a member, so the window must still exist when OnClose returns.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{close_running_};
  LOG(INFO) << "orv::winclient::ui::ctrl::COvSessionWnd::OnClose ON";
  // One deadline covers both waits: of 3000 ms, an init that takes 1000 leaves at most 2000 for
  // the page. The time spent queuing for the close lock is not counted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  auto left = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never below 0, since the latch takes a negative time-out as a wait without end.
    return static_cast<int>(std::max<int64_t>(ms.count(), 0));
  };
  SetSessionInactive();
  WaitInit(left());
  if (!display_init_.Wait(left())) {
    // The page never finished its first load: give it up, so that a load
    // end arriving later does nothing; closing the view ends the page.
    display_abandoned_.store(true);
    LOG(WARNING) << "COvSessionWnd::OnClose: the page of session " << GetSessionID() << " did not load within "
                 << wait_ms << " ms; the window closes without it";
  }
  // The window's threads are stopped before the session ends, so that they do not work on a
  // session being taken down.
  StopRunner();
  const int64_t id = GetSessionID();
  const int type = GetSessionType();
  SessionCloser closer;
  {
    // Copied and then called without the lock, as the closer may take long or install hooks
    // itself.
    std::lock_guard<std::mutex> hooks(g_hooks_mu);
    closer = g_closer;
  }
  if (closer)
    closer(id, type);
  else
    (void)COvUIMain::GetInstance().CloseSession(id, type);
}

}  // namespace orv::winclient::ui::ctrl

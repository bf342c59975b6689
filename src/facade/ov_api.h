// COvAPI: the one object through which the UI side reaches the business
// layer. It owns the adaptor, keeps what the UI needs after sign-in, sorts
// the business layer's notifications onto its worker loops and forwards them
// to the handler slots that the application object installs.
//
// Threads: five worker loops run on m_SysDelegateManager from Init to
// Shutdown (sending, receiving, session list, file transfer, and the event
// loop that runs every slot call a notification causes, so that no slot is
// called on a business thread, which may hold a business lock). Shared state:
// offline and away flags and the own uid are atomics; the sign-in state and
// the folders sit under one mutex and the getters copy.
//
// Shutdown, in order: the notification thunk loses its target (calls in
// flight return first); the gate closes (operations that need the adaptor
// give their failure value, each call in flight holds a use); the adaptor's
// waiting requests are cancelled; the loops and tracked threads are quit and
// joined within FACADE_SHUTDOWN_WAIT_MS (again and again, logged, never
// abandoned); the uses held by other threads are waited for; then the
// adaptor is released and deleted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/delegate_manager.h"
#include "common/named_mutex.h"
#include "facade/contact_cache.h"
#include "facade/callback_slot.h"
#include "facade/chat_content_context.h"
#include "facade/contact_records.h"
#include "facade/file_transfer_task_manager.h"
#include "facade/message_copy_stock.h"
#include "facade/org_records.h"
#include "facade/ov_ui_event.h"
#include "facade/request_records.h"
#include "facade/session_message.h"
#include "facade/session_records.h"
#include "facade/session_wnd_manager.h"
#include "facade/transfer_records.h"
#include "platform/threads/message.h"
#include "records/account_data.h"
#include "records/message_content.h"
#include "records/msg_data.h"
#include "records/notifications.h"
#include "records/responses.h"

namespace uiadaptor {
class UIAdaptor;
}
class SessionDataStore;

// The event loop's message: lparam unused, the payload a copy of the
// notification whose slot calls it runs. Private to COvAPI, outside the
// client's shared range.
constexpr uint32_t IM_FACADE_EVENT = 0x1501;

// The configuration row that bounds each wait of Shutdown (milliseconds).
constexpr const char* kFacadeShutdownWaitKey = "FACADE_SHUTDOWN_WAIT_MS";
constexpr int kFacadeShutdownWaitDefaultMs = 10000;

// The status thread's poll period while the main window is shown (ms).
constexpr uint64_t kDefaultStatusPollPeriodMs = 180000;

// The version record the application object fills from its settings.
struct OvVersionInfo {
  std::wstring version_name;
  std::wstring version_id;
  std::wstring package_md5;
  std::wstring change_notes;
  std::wstring package_path;
};

class COvAPI {
 public:
  enum PathIndex {
    PATH_USER_BASE = 0,
    PATH_USER = 1,
    PATH_HEAD_ICON_STORE = 2,
    PATH_IMAGE_STORE = 3,
    PATH_RECEIVED_FILES = 4,
    PATH_RESOURCES = 5,
    PATH_APP_CACHE = 6,
    PATH_UPGRADE = 7,
    PATH_TEMP = 8,
    PATH_TEMP_HEAD_ICON = 9,
    PATH_TEMP_IMAGE = 10,
    PATH_DEFAULT_HEAD_IMAGE = 11,
    PATH_DEFAULT_PERSON_ICON = 12,
    PATH_DEFAULT_GROUP_ICON = 13,
    PATH_COUNT = 14,
  };

  // The process-wide instance, made on first call.
  static COvAPI& GetInstance();

  // Tests may make their own; with a non-empty base folder Init runs with
  // both switches off.
  COvAPI();
  COvAPI(const std::wstring& user_base_folder, const std::wstring& distributor_address,
         const std::wstring& distributor_port);
  ~COvAPI();
  COvAPI(const COvAPI&) = delete;
  COvAPI& operator=(const COvAPI&) = delete;

  // 0 success, 1 already initialised, -1 the adaptor could not be made.
  int Init(const std::wstring& user_base_folder, const std::wstring& distributor_address,
           const std::wstring& distributor_port, bool enable_logging, bool enable_crash_report);
  // Stops every thread of the object and releases the adaptor; again: nothing.
  void Shutdown();
  bool HasAdaptor() const;

  void SetTempPath(const std::wstring& folder);
  void SetAppResourcePath(const std::wstring& folder);
  void SetEmotionMap(const std::map<std::wstring, std::wstring>& emotions);
  std::map<std::wstring, std::wstring> GetEmotionMap() const;
  void SetVersionInfo(const OvVersionInfo& info);
  OvVersionInfo GetVersionInfo() const;

  // Folder table; any index past 13 gives an empty text.
  std::wstring GetPath(unsigned index) const;
  // Entries the application object sets (11 to 13).
  void SetPath(unsigned index, const std::wstring& folder);

  // ---- sign-in ----
  // Signs the account in (blocks for the whole sign-in, holding no lock;
  // the login window's worker calls it). The account is held on this machine by a named mutex
  // until Logout. `password_is_digest`: the password is a saved digest.
  // False with `error_text` set for the user (untouched without an adaptor).
  bool Login(const std::wstring& account, const std::wstring& password, std::wstring& error_text,
             bool password_is_digest);
  // An accepted sign-in starts the status thread (or, when one still runs,
  // makes it poll at once); it runs until Shutdown.
  // Gives up the account's mutex and empties the company list; the web
  // bridge's endpoints are cleared on every call. False when nobody is signed in.
  // The status thread goes on.
  bool Logout();
  // The configuration row of the digest's salt and its value without one.
  static constexpr const char* kPasswordSaltKey = "LOGIN_PASSWORD_SALT";
  static constexpr const char* kDefaultPasswordSalt = "PK3Vdhln";
  int GetCurrentCompanyId() const { return current_company_id_.load(); }
  CContactCache& ContactCache() { return contact_cache_; }
  const CContactCache& ContactCache() const { return contact_cache_; }

  std::vector<int> GetCompanyIdList() const;
  std::wstring GetAccount() const;
  std::wstring GetPassword() const;
  std::wstring GetCompanyOaUrl() const;
  std::vector<CompanyItem> GetCompanyList() const;
  std::vector<uiadaptor::LogonUserData> GetLogonUsers() const;
  uiadaptor::LoginRsp GetLoginReply() const;
  int GetLogoutReason() const;
  std::wstring GetUpdateTransferId() const;
  void SetUpdateTransferId(const std::wstring& id);
  int GetPreferredCompanyId() const { return preferred_company_id_.load(); }
  void SetPreferredCompanyId(int id) { preferred_company_id_.store(id); }
  int GetOwnUid() const { return own_uid_.load(); }
  // The own uid as the sign-in sets it (tests and the sign-in issue).
  void SetOwnUid(int uid) { own_uid_.store(uid); }
  int GetOfflineFlag() const { return offline_.load(); }
  int GetOwnAwayFlag() const { return away_.load(); }
  void SetOwnAwayFlag(int away) { away_.store(away); }

  // The chat windows' manager the application object sets at start-up (not
  // owned; it outlives this object's threads). Null until then.
  void SetSessionWndManager(ISessionWndManager* manager) { session_wnd_manager_.store(manager); }
  ISessionWndManager* GetSessionWndManager() const { return session_wnd_manager_.load(); }

  // The loops' thread ids: 0 sending, 1 receiving, 2 session list, 3 file
  // transfer, 4 event loop; 0 when not running.
  platform::ThreadId GetWorkerThreadId(int which) const;
  platform::ThreadId GetStatusThreadId() const { return status_thread_.load(); }
  // How many messages loop `which` took and finished with since the object
  // was made (its own and foreign ones); for diagnostics and benchmarks.
  uint64_t GetLoopMessageCount(int which) const {
    return which >= 0 && which < LOOP_COUNT ? loop_taken_[which].load(std::memory_order_acquire) : 0;
  }

  static const char* GetClientVersionText() { return "3.1"; }
  // "major.minor Build build Service Pack 0.0" from the kernel release; empty
  // when it cannot be read.
  static std::string OperatingSystemText();

  // ---- notifications ----
  static void NotificationThunk(uiadaptor::NotificationPtr notification);
  // Runs on the business thread that raised it: copies and posts, never
  // calls a slot. The post's result, 0 when nothing was done.
  int OnNotification(const uiadaptor::NotificationPtr& notification);

  // ---- messages of the chat windows (ov_api_messages.cpp) ----
  // The sending loop's work: shows a new rich-text message at once (state 3;
  // a failure comes later as an echo), keeps it in the session's sending
  // list, stores its pictures, and hands the contents to the adaptor. 0 when
  // handled or refused (offline, no window manager), -2 without session data.
  // Blocks on disk I/O and image coding.
  int OnSendSessionMessage(CSessionMessage& message);
  // The receiving loop's work: an echo of an own message changes its shown
  // state, any other message of an open session is shown. 0 when handled, -1
  // when no window of the session is open, -2 without session data.
  int OnRecvSessionMessage(const uiadaptor::MessageDataNotification& notification);
  // The session-list loop's work: the rows to slot 3, the member lists of
  // multi-person sessions whose members changed, and their windows' init
  // run again. 0.
  int OnChangeSessionList(const uiadaptor::SessionDataNotification& notification);
  // The business layer's active session (its pushes count as read). Logged.
  void SetSessionIsActive(int64_t session_id, int session_type, bool active);
  // The display state (1 sending, 2 failed, 3 sent) of a sending status.
  static int DisplayStateOf(int sending_status);
  // The chat display's name of a message: "msg-<id>-<sequence>".
  static std::wstring LocalIdOf(int msg_id, int unsent_seq);
  // The sender's name and small head image from the contact cache into the
  // message, with its head-image files checked (CheckHeadIconFiles); false
  // (message untouched) when the cache does not know the sender.
  bool FillSender(int64_t uid, CSessionMessage& message) const;

  // ---- history pages (ov_api_history.cpp) ----
  // Starts OnGetHistoryMessage with the request on a tracked thread of
  // m_DelegateManager: 0, or -1 when no thread took it (the request is freed
  // then). The second argument is the chat window's and carries nothing.
  int GetHistoryMessage(std::unique_ptr<HistoryRequest> request, int64_t unused = 0);
  // Loads the page, shows it in front of the session's window (hiding the
  // window's control for older pages when the store and the server had no
  // more), moves the session's marks and fetches the missing pictures on a
  // job thread. -1 for no request, else 0. Blocks for the adaptor's call.
  int OnGetHistoryMessage(std::unique_ptr<HistoryRequest> request);
  // The page of `method` (2 the store only, 3 the store, then the server;
  // any other: an empty page) before the request's reference, oldest first,
  // with time separators; first and last marks of the oldest and newest
  // message when the page is not empty. False on success, true when the
  // adaptor's call failed (its caller reads it so).
  bool LoadHistoryMessages(const HistoryRequest& request, std::vector<CSessionMessage>& out,
                           SessionMessageMarks& first, SessionMessageMarks& last, int method);


  // ---- file transfers (ov_api_transfers.cpp) ----
  // A converted transfer event (file-transfer loop): an offer slot 7 takes
  // becomes a waiting task, progress updates its task, an end ends it. 0.
  int OnFileTransferEvent(const MessageDataItem& item);
  // The task runner: the adaptor operation of the task's direction and way,
  // blocking for it; true when it succeeded.
  bool RunFileTransferTask(const FileTransferTask& task);
  bool StartFileTransferTask(const std::wstring& key);
  // False for an unknown key, without an adaptor, or when the adaptor refused
  // (the task goes on); else the task ends.
  bool CancelFileTransferTask(const std::wstring& key);
  // Only a direct send to the object store (way 1) changes anything.
  bool TurnFileTransferToOffline(const std::wstring& key, int way);
  bool GetFileTransferKeyByTaskId(const std::wstring& task_id, std::wstring& key);
  bool GetFileTransferTask(const std::wstring& key, FileTransferTask& task);
  bool UpdateFileTransferTask(const std::wstring& key, const MessageDataItem& item, bool replace_all);
  // True when no task has the text as its key or its local path (a chat
  // window asks it of a target path before it takes one).
  bool IsFileTransferTaskAbsent(const std::wstring& key_or_path);
  // Asks the adaptor to cancel every task (they end through the cancel
  // events). True.
  bool CloseAllFileTransferTask();
  CFileTransferTaskManager& FileTransferTaskManager() { return file_tasks_; }

  // ---- rows of the UI lists (run on the caller's thread; the head-icon
  // checks block on disk I/O and image coding) ----
  // False when the record has no members.
  bool MakeRecentSessionItem(const uiadaptor::SessionData& session, CRecentSessionItem& item);
  // Rows of the nodes, every parent before its children; with exactly one
  // company its own row is left out and the departments under it become the
  // top. The persons' head images are then checked and fetched on a thread
  // of m_DelegateManager (slot 6 reports them). True.
  bool MakeOrgNodeItems(const uiadaptor::OrganizationNodeList& nodes, std::vector<OrgNodeItem>* items);
  // One row; persons are added to the contact cache and, when `uids` is
  // given, their uid to it: the caller checks those head images in full (a
  // person's row then looks only for its small file). False only for a
  // missing node.
  bool MakeOrgNodeItem(const uiadaptor::OrganizationNodePtr& node, OrgNodeItem& item, std::vector<int64_t>* uids);
  // The icon and overlay texts of a head image for a status and device;
  // status 0 or an unknown one leaves both as they were. True.
  bool GetStatusIconAttr(const std::wstring& path, int status, int device, std::wstring& icon,
                         std::wstring& overlay) const;
  // Makes the missing large, small and icon variants (see head_icon_files.h);
  // false (with the default images in place) when the original is missing.
  bool CheckHeadIconFiles(HeadIconPaths& paths) const;
  // The head images of these users still to download (kind 6). True.
  bool CollectMissingHeadIcons(const std::vector<UserInfoItem>& users, std::vector<MessageContentInfo>& downloads) const;

  // ---- look-ups of the UI side (block for the adaptor's call) ----
  // Mode 1 the contact cache, 2 the local store, 3 the store, then the
  // server's short information (and an asynchronous head-image fetch).
  bool GetUserInfo(int64_t uid, int64_t company_id, UserInfoItem& out, int mode);
  // The own uid is (1, 1) at once; mode 1 the cache, mode 3 the server
  // (slot 5 with the users that changed); other modes do nothing. True
  // unless mode 1 finds no user or the request fails.
  bool GetUserStatus(int64_t uid, int& status, int& device, int mode);
  // The organisation of the own companies from the server (clears `change`
  // first); 0 success, 1 failure.
  int GetOrganizationByCidList(OrganizationChange& change);
  // The stored sessions as rows; the session data of each known session
  // takes its latest message as both marks. 0.
  int GetLatestSessions(std::vector<CRecentSessionItem>& items, int uid);

  // ---- requests of the UI side (ov_api_requests.cpp, ov_api_upgrade.cpp;
  // each blocks for the adaptor's call) ----
  // Mode 2 the local store, 3 the server; false for mode 1, for a two-person
  // session (its id is a uid) and when nothing is found. A server answer
  // -2005 gives true with no members, -2021 the stored record without the
  // own uid.
  bool GetSessionInfo(int64_t session_id, int session_type, SessionInfoItem& out, int mode);
  // A multi-person session of the own user and `members`; the new session's
  // stored record into `out`. An empty list is true at once.
  bool CreateSession(const std::vector<int64_t>& members, SessionInfoItem& out);
  // True when the call and the server's verdict are both 0.
  bool ChangeSessionName(int64_t session_id, const std::wstring& name);
  bool ChangeSessionProperty(int64_t session_id, int session_type, int pinned);
  // Deletes the session's local history; false without an adaptor.
  bool RemoveSessionHistoryMessage(int64_t session_id, int session_type);
  // Marks the sessions named by their key texts read.
  bool IgnoreUnreadedSessions(const std::vector<std::wstring>& keys);
  // Profile field indices of UpdateUserInfo (7 is not used).
  enum ProfileField {
    PROFILE_HEAD_IMAGE = 0,
    PROFILE_NAME = 1,
    PROFILE_SIGNATURE = 2,
    PROFILE_POSITION = 3,
    PROFILE_MOBILE = 4,
    PROFILE_PHONE = 5,
    PROFILE_EXT_PHONE = 6,
    PROFILE_EMAIL = 8,
    PROFILE_PASSWORD = 9,  // the new password's digest; reaches the adaptor and nothing else
  };
  // True when the server took the change. No log line holds a field.
  bool UpdateUserInfo(const std::map<int, std::wstring>& changes);
  // 0 nothing to do or a failure, 1 an upgrade is offered (with `download`:
  // the package was downloaded and verified), 9 the offered package is in
  // the upgrade folder already (its path in `out`).
  int CheckUpgrade(bool download, OvVersionInfo* out);
  // Cancels the download of the last CheckUpgrade; true when it was cancelled.
  bool CancleAppUpdate();
  // 1 sent (or correct), 0 failed with `error_text` set.
  int SendVerifyCodeToMobile(const std::wstring& mobile, int kind, std::wstring& error_text);
  int CheckVerifyCode(const std::wstring& mobile, const std::wstring& code, int kind, std::wstring& error_text);
  // At most one full spelling (flag true) and one key of initials (false).
  static void GetPinyinSearchKeys(const std::wstring& name, std::set<std::pair<std::wstring, bool>>& out);
  // A notice to the company's page; -1 while the web bridge has no server.
  int SendWebsocketMsg(int company_id, const std::wstring& text);

  // ---- head images and pictures to fetch ----
  // Takes the users; -1 for none, 0 otherwise. Runs on the calling thread.
  int OnCheckHeadIconResource(std::unique_ptr<std::vector<UserInfoItem>> users);
  // Slot 6 with the list when at least one entry is on disk; -1 for none, else 0.
  int RunDownloadJobs(std::unique_ptr<std::vector<MessageContentInfo>> downloads);
  // The number of entries now on disk. Blocks for each download.
  int DownloadResources(const std::vector<MessageContentInfo>& downloads);

  // The session data store the application object sets (not owned; it
  // outlives this object). Null until then.
  void SetSessionDataStore(SessionDataStore* store) { session_data_store_.store(store); }
  SessionDataStore* GetSessionDataStore() const { return session_data_store_.load(); }

  // Runs fn(adaptor) under the gate (Shutdown waits for it); false without
  // an adaptor.
  template <class F>
  bool WithAdaptor(F&& fn) {
    AdaptorUse use(*this);
    if (!use) return false;
    fn(*use.get());
    return true;
  }

  // ---- chat content: the builders of chat_content:: over this object's
  // folders 3, 5, 10, 11 and its emotion map (see their headers) ----
  chat_content::ChatContentContext GetChatContentContext() const;
  bool FillMessageContent(const uiadaptor::MsgData& message, CSessionMessage& out) const;
  static bool MakeFileTaskData(const uiadaptor::MsgData& message, MessageDataItem& out);
  static bool MakeFileTaskData(const uiadaptor::MsgData& message, MessageDataItem& out, int64_t identity_id,
                               int session_type, const SessionMessageMarks& marks);
  bool BuildFileCardMessage(const std::wstring& card_id, const std::wstring& title, const std::wstring& description,
                            const std::wstring& large_icon, bool update, CSessionMessage& message,
                            const MessageDataItem& data) const;
  bool EncodeEmojiChars(const std::string& in, std::string& out) const;
  static int64_t FindNextFourByteChar(const char* bytes, size_t length, size_t start, uint32_t* value);
  bool SplitEmotionParts(const CSessionMessagePart& part, std::vector<CSessionMessagePart>& out) const;
  static bool AppendTextToLastContent(uiadaptor::MessageContentList& contents, const CSessionMessagePart& part);
  // Blocks on disk I/O and image coding.
  void PrepareImageParts(CSessionMessage& message, std::vector<MessageContentInfo>& downloads) const;
  // Against the local day of platform::NowMillis().
  static bool MakeTimeSeparator(CSessionMessage& message, uint64_t previous_ms, uint64_t this_ms);

  // ---- the nine handler slots ----
  CallbackSlot<void(bool offline)> ConnectionStatusHandler;                              // 1
  CallbackSlot<void(int away)> OwnStatusHandler;                                         // 2
  CallbackSlot<void(const std::vector<CRecentSessionItem>&, int)> SessionListHandler;    // 3
  CallbackSlot<void(const OrganizationChange&, int)> OrganizationChangeHandler;          // 4
  CallbackSlot<void(const std::vector<UserInfoItem>&)> UserStatusListHandler;            // 5
  CallbackSlot<void(const std::vector<MessageContentInfo>&)> HeadIconHandler;            // 6
  CallbackSlot<int(const MessageDataItem&)> FileTransferRequestHandler;                  // 7
  CallbackSlot<void(const MessageDataItem&)> UpdateProgressHandler;                      // 8
  CallbackSlot<void(const COvUIEvent&)> ForceLogoutHandler;                              // 9

  // The runners (the sign-in issue starts the status thread on the second).
  CDelegateManager& SysDelegateManager() { return m_SysDelegateManager; }
  CDelegateManager& DelegateManager() { return m_DelegateManager; }

  // A use of the adaptor: null once the gate is closed; Shutdown releases the
  // adaptor only after every use ended.
  class AdaptorUse {
   public:
    explicit AdaptorUse(const COvAPI& api);
    ~AdaptorUse();
    AdaptorUse(const AdaptorUse&) = delete;
    AdaptorUse& operator=(const AdaptorUse&) = delete;
    uiadaptor::UIAdaptor* get() const { return adaptor_; }
    uiadaptor::UIAdaptor* operator->() const { return adaptor_; }
    explicit operator bool() const { return adaptor_ != nullptr; }

   private:
    const COvAPI& api_;
    uiadaptor::UIAdaptor* adaptor_ = nullptr;
  };

 private:
  enum Loop { LOOP_SEND, LOOP_RECV, LOOP_SESSION_LIST, LOOP_FILE_TRANSFER, LOOP_EVENT, LOOP_COUNT };

  static void InstallThunkTarget(COvAPI* api);
  static void ClearThunkTarget(COvAPI* api);
  static int LoopProc(void* object, int which);
  void RunLoop(int which);
  void HandleLoopMessage(int which, platform::Message& message);
  void HandleEvent(const uiadaptor::NotificationBase& notification);
  void HandleUserStatus(const uiadaptor::UserStatusChangeNotification& notification);
  void HandleOrganization(const uiadaptor::NotificationBase& notification, bool full);
  void RouteTransferItem(const MessageDataItem& item);
  bool StartLoops();
  // Starts a tracked thread of m_DelegateManager that runs `job` with this
  // object; false (the job dropped) once Shutdown began or without a thread.
  bool StartJob(std::function<void(COvAPI&)> job);
  static int JobProc(void* record, int);
  void StopThreads(const char* why);
  // Shutdown's part for the file tasks: cancels each through `adaptor`, and
  // joins the task manager's threads (cancelling again before every further
  // wait), then forgets the tasks.
  void CancelAllTransfers(uiadaptor::UIAdaptor& adaptor);
  void StopTransferThreads(uiadaptor::UIAdaptor* adaptor);
  int ShutdownWaitMs() const;
  bool Post(int loop, platform::Message message);
  // The status thread (ov_api_status.cpp).
  static int StatusProc(void* object, int argument);
  void StartStatusThread();
  void UserStatusTestProc();
  void PollUserStatuses(int64_t* stamp);
  void CheckOwnInput();

  // Lock order: status_start_mu_ before gate_mu_; state_mu_, gate_mu_ and
  // login_mu_ are leaves.
  mutable std::mutex state_mu_;
  uiadaptor::LoginRsp login_reply_;                       // guarded by state_mu_
  std::vector<int> company_ids_;                          // guarded by state_mu_
  std::vector<CompanyItem> companies_;                    // guarded by state_mu_
  std::wstring account_;                                  // guarded by state_mu_
  std::wstring password_digest_;                          // guarded by state_mu_
  std::wstring company_oa_url_;                           // guarded by state_mu_
  int logout_reason_ = 0;                                 // guarded by state_mu_
  std::wstring update_transfer_id_;                       // guarded by state_mu_
  std::vector<uiadaptor::LogonUserData> logon_users_;     // guarded by state_mu_
  std::wstring paths_[PATH_COUNT];                        // guarded by state_mu_
  // Replaced whole, never changed: a context keeps reading its own copy.
  std::shared_ptr<const chat_content::EmotionTable> emotions_;  // guarded by state_mu_
  OvVersionInfo version_;                                 // guarded by state_mu_

  std::atomic<int> offline_{1};
  std::atomic<int> away_{0};
  std::atomic<int> own_uid_{0};
  std::atomic<int> preferred_company_id_{0};
  std::atomic<ISessionWndManager*> session_wnd_manager_{nullptr};
  std::atomic<platform::ThreadId> loop_threads_[LOOP_COUNT] = {};
  std::atomic<platform::ThreadId> status_thread_{0};
  std::mutex status_start_mu_;  // one start at a time; Shutdown passes it before it stops threads
  std::atomic<bool> threads_started_{false};  // loops started since the last StopThreads
  std::atomic<uint64_t> loop_taken_[LOOP_COUNT] = {};
  // The copies of received messages the receiving loop is given, reused;
  // the loop hands back its spent ones a few at a time (recv_spent_ is the
  // receiving loop's own).
  MessageCopyStock recv_copies_;
  std::vector<MessageCopyStock::Copy> recv_spent_;

  // The adaptor and its gate.
  mutable std::mutex gate_mu_;
  mutable std::condition_variable gate_cv_;
  uiadaptor::UIAdaptor* m_pOvAPI = nullptr;  // guarded by gate_mu_ for readers; written by Init/Shutdown
  bool gate_open_ = false;                   // guarded by gate_mu_
  mutable int adaptor_uses_ = 0;             // guarded by gate_mu_
  std::mutex lifecycle_mu_;                  // Init and Shutdown one at a time
  bool process_instance_ = false;            // the one of GetInstance

  CDelegateManager m_SysDelegateManager;
  CDelegateManager m_DelegateManager;
  // After the runners: its threads are joined by Shutdown, and its runner
  // (this object) is installed by the constructor.
  CFileTransferTaskManager file_tasks_;

  // The signed-in account's mutex: made by Login on its own, kept here on
  // success (a later sign-in replaces it), taken out by Logout.
  std::mutex login_mu_;                           // a leaf; held only to swap the pointer
  std::unique_ptr<CNamedMutex> account_mutex_;    // guarded by login_mu_
  std::atomic<int> current_company_id_{0};
  std::atomic<SessionDataStore*> session_data_store_{nullptr};
  CContactCache contact_cache_;

  // Job threads start only between Init and Shutdown, so that Shutdown's
  // join sees every one of them.
  std::mutex jobs_mu_;      // a leaf; held across a thread's start
  bool jobs_open_ = false;  // guarded by jobs_mu_
};

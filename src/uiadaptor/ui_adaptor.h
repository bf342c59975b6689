// uiadaptor::UIAdaptor: the one door from the UI side into the business
// layer. Owns the store, the configuration, the caches, the connection
// routines and the business threads; forwards each call to the business
// operation that does the work. Every operation first logs its trace line
// and checks that the business parts it needs exist; without them it returns
// -1000, false, an empty text or nothing, and calls nothing.
//
// Threads: the operations may be called from several threads at once; the
// business objects guard their own state. Release and destruction must not
// race other calls (the caller stops its own threads first). Login and the
// network operations block their caller.
#pragma once

#include <cstdint>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bussiness/login_connection_status.h"
#include "bussiness/main_link.h"
#include "bussiness/protocol_link.h"
#include "platform/threads/thread.h"
#include "records/account_data.h"
#include "records/message_content.h"
#include "records/msg_data.h"
#include "records/notifications.h"
#include "records/organization_data.h"
#include "records/responses.h"
#include "records/session_data.h"
#include "uiadaptor/installation_settings.h"
#include "uiadaptor/spreadsheet_printer.h"
#include "uiadaptor/web_question.h"
#include "uiadaptor/web_request.h"
#include "uiadaptor/web_transfer.h"

namespace util {
class DatabaseUtil;
class GlobalConfigration;
}  // namespace util

namespace bussiness {
class BackgroundThreadUtil;
class CacheRoutines;
class ChatMessageRoutines;
}  // namespace bussiness

namespace uiadaptor {

constexpr int kMissingParts = -1000;
// Login after the server signed this client out (a pushed sign-out or a
// refused re-sign-in): no new sign-in until the client is started again.
constexpr int kSignedOutForGood = bussiness::kLoginAfterSignOut;
// A login reply that cannot be used (it accepts, but names no user).
constexpr int kMalformedReply = -996;
// The user's database could not be opened after the server accepted.
constexpr int kUserDatabaseUnusable = -994;

// True when the server accepted the sign-in: result 0 or -1004 and a user id
// of 1 or more.
bool IsAcceptedLogin(const LoginRsp& reply);

class UIAdaptor {
 public:
  // Both folders are narrow paths; the first is the root of the per-user tree
  // and of the log, the second holds the database files. `links` reaches the
  // chat server: the client protocol unless a test gives its own.
  UIAdaptor(const std::string& app_data_folder, const std::string& database_folder,
            const bussiness::LinkFactory& links = bussiness::ProtocolLinkFactory());
  ~UIAdaptor();
  UIAdaptor(const UIAdaptor&) = delete;
  UIAdaptor& operator=(const UIAdaptor&) = delete;

  static UIAdaptor* GetInstance();

  // ---- life cycle ----
  void Init(const ClientInfo& client, std::vector<LogonUserData>& logon_users);
  // Installs the one notification callback and starts the business threads.
  bool SetNotificationtMessage(NotificationCallback callback);
  // Stops the business threads (closing the connection and cancelling
  // waiting requests first) and deletes the business objects.
  void Release();
  bool IsReady() const;
  // Stops the connection for good and wakes every waiting request, so that a
  // caller blocked in Login or another request returns soon; for a shut-down
  // that must not wait. Later requests fail.
  void CancelRequests();

  // ---- sign-in; blocks on the network ----
  // 0 when the server answered (IsAcceptedLogin tells whether it accepted);
  // kSignedOutForGood at once, without network, once the server has signed
  // this client out; kMalformedReply for an acceptance without a user;
  // kUserDatabaseUnusable; or the connection's code (-998 no server reached).
  // Every failure after the server accepted closes the link again.
  int Login(LoginRsp& reply, const std::string& user_name, const std::string& password_digest);
  // The connection status (3 when the routines are gone).
  int GetLoginConnectionStatus();

  // ---- configuration of the common database (needs only the store) ----
  // A secret setting (IsSecretSetting) is stored sealed; GetConfiguration
  // gives the stored text.
  static bool GetConfiguration(std::string& value, const std::string& key);
  static bool SetConfiguration(const std::string& key, const std::string& value);
  // Several keys, in order, in one transaction of the store: all are written
  // or none (false).
  static bool SetConfigurations(const std::vector<std::pair<std::string, std::string>>& settings);
  // The value the client uses for `key` while it has no row: the built-in
  // default of a configuration key, an installation setting or a timing
  // figure. False for a key without one. Writes no row.
  bool GetConfigurationDefault(const std::string& key, std::string* value);
  // False while no chat server can be reached by any setting: every host the
  // client would try (the stored chat servers, else the default host, and the
  // server-list service when it is used) is the build's placeholder, an
  // address of the documentation range 192.0.2.0/24 that routes nowhere.
  bool HasServerConfigured();

  // ---- sessions and messages ----
  int CreateSession(int uid, const std::vector<int>& member_uids, SessionCreateRsp& reply);
  int GetSessionInfoFromNet(int uid, int session_id, GetSessionInfoRsp& reply);
  int ChangeSessionMember(int uid, int session_id, int change_type, const std::vector<int>& uids,
                          SessionMemberChgRsp& reply);
  int ChangeSessionName(int uid, int session_id, SessionNameChgRsp& reply, const std::string& name);
  int ChangeSessionProperty(int uid, int session_id, int two_man_session_id, int, int, int pinned);
  int SendMessageToMutiPersonSession(int uid, int session_id, int msg_id, int unsent_seq,
                                     const MessageContentList& contents, MsgDataRsp& reply);
  int SendMessageToUid(int uid, int peer_uid, int msg_id, int unsent_seq, const MessageContentList& contents,
                       MsgDataRsp& reply);
  bool SetActiveSession(int session_id);
  bool RemoveActiveSession(int session_id);
  bool SetActiveTwoManSession(int peer_uid);
  bool RemoveActiveTwoManSession(int peer_uid);
  bool GetLatestSessionsFromDB(int uid, std::vector<SessionData>& sessions);
  bool GetSessionInfoFromDB(int session_id, SessionData& session);
  bool GetUserInfoFromDB(int uid, CompanyUserData& user);
  bool GetUserInfoFromDBByCid(int uid, const std::vector<int>& cids, std::vector<CompanyUserData>& users);
  int GetUserShortInfoFromDbAndNet(int uid, const std::vector<int>& uids, GetUserShortInfoRsp& reply);
  int GetUserStatusFromNet(int uid, const std::vector<int>& cids, const std::vector<int>& uids, int64_t time_stamp,
                           GetUserStatusRsp& reply);
  int ReportUserStatus(int uid, int status, ChgClientStatusRsp& reply);
  int UpdateUserInfo(int uid, const std::string* head_image, const std::string* name, const std::string* mobile,
                     const std::string* email, const std::string* personal_sig, const std::string* position,
                     const std::string* phone, const std::string* ext_phone, const std::string* password,
                     UpdateUserInfoRsp& reply);
  int GetOgnizationInfoFromNetByCidList(int uid, const std::vector<int>& cids, GetOrganizationByCidListRsp& reply);
  void PostGetOgnizationInfoFromNetRequest();
  void PostGetLatestSessionsFromNetRequest();
  int GetMsgDataListByRefMsgIdFromDBAndNet(int uid, int session_id, int two_man_session_id, int ref_msg_id,
                                           int ref_unsent_seq, int count, GetSessionMsgListRsp& reply);
  bool GetMsgDataListByRefMsgIdFromDB(int uid, int session_id, int two_man_session_id, int ref_msg_id,
                                      int ref_unsent_seq, int count, std::vector<MsgData>& messages);
  bool IgnoreUnreadedSessions(std::vector<std::pair<int, int>>& sessions);
  int RemoveSessionHistoryMessage(int uid, int session_id, int two_man_session_id);

  // ---- folders ----
  std::string GetImageStorePath(int uid);
  std::string GetUserHeadIconStorePath(int uid);
  std::string GetAppUpgradePath();
  std::string GetFilePath(int uid);

  // ---- files ----
  bool AliyunDownloadFile(int store_type, int session_id, int two_man_session_id, int owner_uid,
                          const std::string& file_name, std::string* local_full_path);
  int SendFileToUidDirectly(int uid, int peer_uid, const std::string& file_url, const std::string& local_path);
  int GetFileFromUidDirectly(int uid, int sender_uid, const std::vector<HostAddressData>& addresses,
                             int64_t file_size, const std::string& file_url, const std::string& local_path,
                             const std::string& md5);
  int SendFileThroughAliyun(int uid, int session_id, int two_man_session_id, int msg_id, int unsent_seq,
                            const std::string& file_url, const std::string& local_path);
  int GetFileThroughAliyun(int uid, int session_id, int two_man_session_id, int msg_id, int unsent_seq,
                           int64_t file_size, const std::string& file_url, const std::string& local_path);
  int CancelFileTransfer(int uid, const std::string& file_url);
  int TurnSendFileDirectlyToThoughAliyun(int uid, const std::string& file_url);
  int64_t GetMaxAllowedUserUploadFileSize() const { return 1073741824LL; }

  // ---- short connections ----
  int CheckUpgrade(int uid, int version, int client_cid, int user_cid, CheckUpgradeRsp& reply,
                   const std::string& version_name, const std::string& os_version);
  int GetUpdatePackageThroughAliyun(int uid, const OssTokenData& token, const std::string& file_url,
                                    const std::string& md5);
  int SendVerifyCodeToMobile(int kind, VerifyCodeRsp& reply, const std::string& mobile);
  int CheckVerifyCode(int kind, VerifyCodeRsp& reply, const std::string& mobile, const std::string& code);

  // ---- the web pages' tasks (web_tasks.cpp) ----
  // A page's command (11, 14, 16, 18, 19, 20) through the web bridge, on the
  // bridge's loop thread with the bridge lock held: display commands are
  // carried out at once, the others queued for the first document thread.
  // An installed web command handler takes every command instead (tests).
  void OnWebCommand(const std::string& body, int cmdid, int seq, int company_id);
  using WebCommandHandler = std::function<void(const std::string& body, int cmdid, int seq, int company_id)>;
  // Installed before Init; not changed while the bridge runs.
  void SetWebCommandHandler(WebCommandHandler handler) { m_web_command_handler = std::move(handler); }
  // The leftover question's answer; installed by the client at start-up,
  // before any page can connect. Called on the first document thread, and
  // blocks it until the user answered. Without one the answer is Cancel.
  void SetWebQuestionHandler(WebQuestionHandler handler) { m_web_question_handler = std::move(handler); }
  // Makes the spreadsheet printers of later requests (tests); without one
  // the installation's sheet-print command is run. Before Init.
  void SetSpreadsheetPrinterFactory(SpreadsheetPrinterFactory factory) { m_sheet_printer_factory = std::move(factory); }
  void PostWebEditRequest(const WebRequest& request);
  void PostWebEndEditRequest(const WebRequest& request);
  void AddEditingFile(const std::string& md5);
  void RemoveEditingFile(const std::string& md5);
  bool IsFileEditing(const std::string& md5);

  // For the owner's tests and the driver: the business objects (null after Release).
  bussiness::ChatMessageRoutines* Routines() { return m_ptr_chat_message_routines; }
  bussiness::BackgroundThreadUtil* Threads() { return m_ptr_background_thread_util; }
  bussiness::CacheRoutines* Cache() { return m_ptr_cache; }
  std::shared_ptr<util::DatabaseUtil> Store() { return m_sptr_database_util; }

 private:
  // System texts and local file paths of a history page.
  void FillHistoryPage(int uid, std::vector<MsgData>& messages);
  void ProcessWebEditFileThread();
  void ProcessWebEndEditFIleThread();
  // Sets the stop flag and joins both document threads (Release and the destructor).
  void StopWebTasks();
  void StartWebBridge();  // the local web bridge joins here
  void FindExcelPath();
  void HandleDocumentRequest(WebRequest& request);
  void Processfile(WebRequest& request, bool again);
  void ProcessPrintBill(const WebRequest& request);
  bool PrintExcelBefore(WebRequest& request);
  bool PrintExcelByDde(WebRequest& request);
  // One round of the second queue's front request; false when it is done.
  bool HandleEndEditRequest(WebRequest& request);
  void FinishWebDocument(WebRequest& request);
  void UploadWebDocument(WebRequest& request);
  WebQuestionAnswer AskLeftoverQuestion(const WebRequest& leftover);
  // The signed-in account as the web tasks need it; false when nobody is signed in.
  bool WebAccount(int cid, std::string* user, std::string* password, std::string* oa_url, int* uid);
  WebTransferLimits TransferLimits();
  bool WebTasksStopping() const { return m_web_task_stop.load(); }

  std::string m_app_data_folder;
  // What reading the installation's settings found, logged by Init.
  std::vector<SettingNote> m_setting_notes;
  std::shared_ptr<util::DatabaseUtil> m_sptr_database_util;
  std::shared_ptr<util::GlobalConfigration> m_sptr_global_configration;
  bussiness::CacheRoutines* m_ptr_cache = nullptr;
  bussiness::ChatMessageRoutines* m_ptr_chat_message_routines = nullptr;
  bussiness::BackgroundThreadUtil* m_ptr_background_thread_util = nullptr;

  WebTaskSettings m_web_task_settings;
  std::mutex m_web_edit_queue_mutex;
  std::deque<WebRequest> m_web_edit_queue;  // guarded by m_web_edit_queue_mutex
  std::mutex m_web_end_edit_queue_mutex;
  std::deque<WebRequest> m_web_end_edit_queue;  // guarded by m_web_end_edit_queue_mutex
  platform::ThreadId m_web_edit_thread = 0;
  platform::ThreadId m_web_end_edit_thread = 0;
  std::atomic<bool> m_web_task_stop{false};
  std::mutex m_editing_files_mutex;
  std::set<std::string> m_editing_files;  // guarded by m_editing_files_mutex
  // Spreadsheet printing: written by FindExcelPath before the threads start,
  // then only the printing flag, by the first document thread.
  int m_excel_state = 0;  // 0 none, 2 the sheet-print command is set
  std::atomic<bool> m_excel_printing{false};
  std::string m_excel_path;
  WebQuestionHandler m_web_question_handler;
  SpreadsheetPrinterFactory m_sheet_printer_factory;
  WebBridgeSettings m_web_bridge_settings;
  bool m_web_bridge_started = false;
  WebCommandHandler m_web_command_handler;
};

}  // namespace uiadaptor

// bussiness::BackgroundThreadUtil: the worker threads of the business layer
// (pushes, posted requests, keep-alive, reconnection, two transfer workers,
// the crash-report pass), the queues that feed them, their start signals, the
// per-user folder tree and the one notification callback to the UI side.
//
// Threads: the queue operations, signals, reports and folder getters may be
// called from any thread. Start signals and wake-ups are counted, so one given
// while its thread is busy is seen at its next wait. Release runs once, on the
// owner's thread, after StartBackgroundThread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bussiness/login_connection_status.h"
#include "bussiness/profile_texts.h"
#include "platform/threads/thread.h"
#include "records/account_data.h"
#include "records/notifications.h"
#include "records/organization_node.h"
#include "records/responses.h"
#include "store/file_transfer_manager.h"
#include "store/oss_block_transfer.h"

namespace util {
class AliyunOssUtil;
class ChatMsgFilter;
class DatabaseUtil;
class GlobalConfigration;
}  // namespace util

namespace bussiness {

class CacheRoutines;
class ChatMessageRoutines;

// The date number below which a backup archive is old: `today` (yyyymmdd)
// with the month moved back by one, January borrowing from the year.
int64_t OldBackupLimit(int64_t today);

class BackgroundThreadUtil {
 public:
  BackgroundThreadUtil(std::shared_ptr<util::GlobalConfigration> configuration,
                       std::shared_ptr<util::DatabaseUtil> database, CacheRoutines* cache,
                       ChatMessageRoutines* routines, const ConnectionTimings& timings = ConnectionTimings());
  ~BackgroundThreadUtil();
  BackgroundThreadUtil(const BackgroundThreadUtil&) = delete;
  BackgroundThreadUtil& operator=(const BackgroundThreadUtil&) = delete;

  // Installed once, before StartBackgroundThread; never removed.
  void SetNotificationCallback(uiadaptor::NotificationCallback callback);
  // Empties the notification and message-post queues and starts the threads.
  // True when every thread started.
  bool StartBackgroundThread();
  // Sets the stop flag, closes the main link and cancels waiting requests,
  // then joins every thread (an ERROR line for each that outlives the join
  // limit, and it is waited for again). Blocks until all have ended.
  void Release();
  bool IsStopRequested();

  // ---- queues (append only; the consumers poll) ----
  void PushNotification(uiadaptor::NotificationPtr notification);
  void PostMessageRequest(uiadaptor::NotificationPtr request);
  void PushP2PNotification(uiadaptor::NotificationPtr notification);
  void PostFileTransferRequest(uiadaptor::NotificationPtr job);
  // At most one session refresh (11005) and one organisation refresh (11007) wait.
  void PostSessionUpdateRequest();
  void PostRefreshOgranizationRequest();
  // The number of requests waiting for the message-post thread.
  size_t PendingMessagePostCount();

  // ---- signals ----
  void SignalNotificationStart();  // the push thread's start (each sign-in)
  void SignalKeepAliveStart();     // keep-alives resume
  // A wake that is never lost: counted, so a thread that is not waiting
  // now runs a pass as soon as it next waits.
  void WakeReconnectThread();

  // ---- status entry points ----
  // Offline becomes reconnecting and the thread is woken, in one step of the
  // status, so that of callers racing on offline one moves it and wakes the
  // thread. A caller that finds reconnecting wakes the thread only while it
  // waits and no wake is pending (cutting its pause short); one attempt under
  // way serves every caller, and its back-off is not restarted by them.
  void WakeUpAutoReConnect();
  // `from` (or offline) becomes reconnecting with a counted wake when the
  // status still is that; otherwise as WakeUpAutoReConnect.
  void EnterReconnecting(int from);
  void OnConnectionClosed();
  void ForceLogout();
  // On the thread that changed the status, with no business lock held.
  void SendConnectionStatusToUI(int status);

  // ---- reports to the UI ----
  void SendMessageDataUpdateMessageToUI(std::shared_ptr<uiadaptor::MessageDataNotification> notification);
  // Drops from `list` every record older than its cached session (the list is
  // reduced even without a callback), then reports the rest as one 11005 with
  // display texts, names and ordering times. Serialised by the session-report
  // lock, which is held across the callback; no cache lock may be held.
  void SendSessionDataListUpdateMessageToUI(std::vector<uiadaptor::SessionData>& list);
  void SendFileTransferStatusToUI(int transfer_type, uint8_t transfer_direction, int session_id,
                                  int two_man_session_id, int msg_id, int msg_unsent_seq, uint64_t file_size,
                                  uint64_t transferred_size, uint8_t is_first_report, const std::string& file_url,
                                  const std::string& file_full_path);
  void SendFileFinishEventToUI(int transfer_type, int transfer_direction, int session_id, int two_man_session_id,
                               int msg_id, int msg_unsent_seq, int error_code, const std::string& file_url,
                               const std::string& file_full_path, const std::string& error_text);
  // Calls the callback when one is installed.
  void NotifyUI(uiadaptor::NotificationPtr notification);

  // ---- organisation loads (background_thread_organisation.cpp); each runs
  // on the caller's thread and blocks on the server (up to 20 s) or the store.
  // The node list of the reply: each company node (parent 0) followed by its
  // tree, every index unique and every parent index 0 or an earlier node's.
  // The whole organisation of `cids` from the server, merged into the caches
  // and the store first: 0 with the nodes (or reply.m_rcode -996 when none
  // came), -995 without cids, -999 when a company brought no node, or the
  // request's code (-996, -994) with the reply's code and text.
  int GetOgnizationInfoFromNetByCidList(int uid, const std::vector<int>& cids,
                                        uiadaptor::GetOrganizationByCidListRsp& reply);
  // The changes since the account's organisation stamp: 0 with the changed
  // records as unlinked nodes, or with the changed mark and no nodes when the
  // organisation must be reloaded whole; otherwise as above.
  int GetOgnizationChangeFromNetByCidList(int uid, const std::vector<int>& cids,
                                          uiadaptor::GetOrganizationByCidListRsp& reply);
  // The organisation of `cids` as stored (which also reloads the cache): 0
  // with the nodes, -995 without cids, -994 when the store cannot be read or
  // gives no node.
  int GetOgnizationInfoFromDBByCidList(const std::vector<int>& cids, uiadaptor::GetOrganizationByCidListRsp& reply);
  // One node per company (index 1), department and person of the list, in
  // order, not linked by indexes.
  static void BuildOrganizationChangeNodes(const std::vector<uiadaptor::CompanyOrganization>& list,
                                           uiadaptor::OrganizationNodeList& nodes);
  // ---- history and stored sessions (background_thread_sessions.cpp) ----
  // A page of up to `msg_cnt` messages before the reference (both key parts 0:
  // the newest page), from the store when it holds the page without a gap,
  // else from the server (command 1105), stored and read back. 0, or the
  // request's non-zero code. Blocks on the store and the network.
  int GetMsgDataListByRefMsgIdFromDBAndNet(int uid, int session_id, int two_man_session_id, int msg_id,
                                           int msg_unsent_seq, int msg_cnt, uiadaptor::GetSessionMsgListRsp& reply);
  // The stored sessions into the cache; an empty table resets the session-list stamp.
  bool GetLatestSessionsFromDB(int uid, std::vector<uiadaptor::SessionData>& list);
  // Fetches the newest page when the store lacks it (reporting the new
  // messages of an active session); false when the fetch failed. Serialised
  // by the latest-message-check lock, held across the callback.
  bool CheckAndDownLoadIfHasLatestMessageForOneSession(int uid, const uiadaptor::SessionData& session);
  // The stored local path of a file message's first file item.
  bool FillLocalFilePath(int uid, uiadaptor::MsgData& message);

  // ---- sending (background_thread_messages.cpp), on the caller's thread ----
  // The synchronous half of a send to a peer (a two-man session, created by
  // the message-post thread when missing) or to a session: the message
  // following (msg_id, msg_unsent_seq) is stored as sending under the next
  // local key, the draft cleared and the send queued. 0 with the key and time
  // in `reply`; -995 a bad key or no content, -996 no target (nothing stored,
  // `reply` untouched); -994 not stored (also in reply.m_rcode).
  int SendMessageToUid(int uid, int peer_uid, int msg_id, int msg_unsent_seq,
                       const uiadaptor::MessageContentList& contents, uiadaptor::MsgDataRsp& reply);
  int SendMessageToMutiPersonSession(int uid, int session_id, int msg_id, int msg_unsent_seq,
                                     const uiadaptor::MessageContentList& contents, uiadaptor::MsgDataRsp& reply);
  // Whether a member-left message (type 12) whose only item is a text names
  // `uid` among its comma-separated ids; a piece that is no number is skipped
  // with a WARNING. Such a message counts as read.
  static bool NamesOwnUid(const uiadaptor::MsgData& message, int uid);
  // Queues a copy of the message for the message-post thread (1101).
  void PostSendMessageRequest(const uiadaptor::MsgData& message);
  // Keeps a session's draft (session id 0: the peer's two-man session, made
  // for a non-empty text when missing); written and reported only when a
  // draft is set or cleared. Blocks on the store (and the server).
  bool UpdateSessionDraft(int uid, int session_id, int peer_uid, const std::string& text);

  // ---- files through the object store (background_thread_oss_files.cpp) ----
  // Each runs on the caller's thread. The two queueing operations prepare the
  // file message and its registry entry and queue the job of
  // P2PFileMessagePostThread: 0 queued; -995 a bad key, no session or (for a
  // send) a URL that is not one safe file name; -106 the URL is busy; -101 the
  // file cannot be measured or is empty; -994 the message is missing or not
  // stored; -981 its first item is not a file. msg_id and msg_unsent_seq 0
  // send a new file message; otherwise they name the message to send again
  // (`keep_mark` 1 keeps its continue-upload mark, 0 sets it).
  int SendFileThroughAliyun(int uid, int session_id, int two_man_session_id, int msg_id, int msg_unsent_seq,
                            uint8_t keep_mark, const std::string& file_url, const std::string& file_full_path);
  int GetFileThroughAliyun(int uid, int session_id, int two_man_session_id, int msg_id, int msg_unsent_seq,
                           int64_t file_size, const std::string& file_url, const std::string& file_full_path);
  // The jobs' preparation: the session (a two-person one created and made
  // active when missing, for the upload), a file token, and the multipart
  // start or the download's bucket, key and target. False on any failure.
  bool InitAliyunMultipartUpload(int& session_id, int two_man_session_id, int uid, const std::string& file_name,
                                 std::string& bucket, std::string& key, int64_t* file_size, std::string& upload_id,
                                 uiadaptor::OssTokenData& token, const std::string& file_full_path = "");
  bool InitAliyunMultipartDownload(int& session_id, int two_man_session_id, int owner_uid,
                                   const std::string& file_name, std::string& bucket, std::string& key,
                                   std::string& file_full_path, uiadaptor::OssTokenData& token);
  // One whole object (2 voice clip, 4 image, 5 file, 6 head icon, 7 "bucket/
  // dir/file") into the user's folder of its type, created when missing, with
  // up to three tries. The name must be one safe file name (for type 7 its
  // last element); a refused name or type makes no request and leaves the
  // registry as it was. Blocks for the tries and their pauses.
  bool AliyunDownloadFile(int store_type, int session_id, int two_man_session_id, int owner_uid,
                          const std::string& file_name, std::string* file_full_path = nullptr);

  // ---- the update package (background_thread_update_package.cpp) ----
  // Downloads the object "bucket/key" named by the upgrade check into the
  // upgrade folder, resuming an interrupted download, and checks its MD5
  // (any letter case) before it takes the package's name. Progress and one
  // finish report (1, 1, 0, 0, 0, 0, code, URL, path) go to the UI. 0 verified;
  // -995 a URL that does not parse or whose name is no safe file name (no
  // request, no report); -106 busy; -101 no state file; -993 the store did
  // not deliver (or the object is empty); -112 the MD5 does not match (the
  // data is removed); -105 not renamed; -107 cancelled (no report of its own).
  // Blocks on the caller's thread until the package is complete or failed.
  int GetUpdatePackageThroughAliyun(int uid, const uiadaptor::OssTokenData& token, const std::string& file_url,
                                    const std::string& file_md5);

  // ---- file messages and transfer endings (background_thread_file_messages.cpp) ----
  // A new file message (kind 2 direct, else object store) after the newest
  // stored one of the session (or after the key passed in), stored; the key
  // comes back through msg_id and msg_unsent_seq.
  bool CreateFileMessage(int uid, int kind, int session_id, int two_man_session_id, int& msg_id, int& msg_unsent_seq,
                         uiadaptor::MsgData& message, int sending_status, uint8_t from_self, int64_t file_size,
                         const std::string& file_url, const std::string& file_full_path);
  // Writes the local path of a file message, re-keying the row found by the
  // first key ((0, 0): the message's key) to the message's key.
  bool UpdateLocalFilePathMapping(int uid, int session_id, int two_man_session_id, int msg_id, int msg_unsent_seq,
                                  int first_msg_id, int first_msg_unsent_seq, const std::string& file_url,
                                  const std::string& file_full_path, const std::string& file_name);
  bool StoreFileMessagePathMapping(int uid, const uiadaptor::MsgData& message);
  // The one end of a transfer: the registry entry removed, the message stored
  // with its status and code, the finish event (50005), the session and the
  // message reported. With focus_send_notify 0 a transfer the registry no
  // longer holds (or holds idle) was ended by a cancel: only the entry goes.
  void PostFileTransferFinishedMessageToUi(int uid, int transfer_type, int error_code, int sending_status,
                                           uint8_t focus_send_notify, uint8_t focus_send_respose,
                                           const std::string& file_url, const std::string& file_full_path,
                                           const std::shared_ptr<uiadaptor::MessageDataNotification>& notification);
  // Ends a transfer for the user: 0, or -108 when there is nothing to cancel
  // (unknown or finished). The running job stops at its next block.
  int CancelFileTransfer(int uid, int error_code, uint8_t tell_peer, uint8_t store, const std::string& file_url);

  // ---- session operations ----
  // Marks the sessions (session id, or 0 and the peer) read locally; false at
  // the first peer without a session (later entries left). Fills in found ids.
  bool IgnoreUnreadedSessions(std::vector<std::pair<int, int>>& list);
  bool SetActiveSession(int session_id);
  bool SetActiveTwoManSession(int peer_uid);
  // Tells the server the local read position (command 1107) and keeps it;
  // false when there is nothing to tell or the server did not take it.
  bool ReportSessionReadToLatest(int uid, uiadaptor::SessionData& session);
  // Stores a read position the server took (never moving it back) in the
  // cache and the database; `after` gets the cached record.
  void KeepReportedReadPosition(int uid, int session_id, int msg_id, uiadaptor::SessionData& after);
  // Appends a cached copy for every read state of a session the list lacks
  // and that was read further elsewhere.
  bool ApplyReadStates(const std::vector<uiadaptor::SessionReadedData>& states,
                       std::vector<uiadaptor::SessionData>& sessions);

  // ---- session changes (background_thread_session_changes.cpp) ----
  // The server first; leaving (change type 2 with the own uid) removes the
  // session here. 0 also when the server refused (its code in the reply).
  int ChangeSessionMember(int uid, int session_id, int change_type, std::vector<int> members,
                          uiadaptor::SessionMemberChgRsp& reply);
  // Pins (or releases) a session, or with session id 0 the peer's one-to-one
  // session: -995 without a flag, -2005 for a peer without a session, the
  // server's code when it refused.
  int ChangeSessionProperty(int uid, int session_id, int peer_uid, int, int, const uint8_t* pinned);
  // Clears a cached session's history on the server and removes the session
  // and its messages here; -2005 for a session not cached.
  int RemoveSessionHistoryMessage(int uid, int session_id, int peer_uid);

  // ---- the own profile (background_thread_profile.cpp); each blocks on the
  // object store and the server ----
  // Puts <head-icon folder of uid>/<file_name> as "<uid>/<file_name>" on the
  // file-server bucket with the type-6 token, once. False for a name that is
  // no safe file name, when the name is busy in the transfer registry (its entry is held only while this runs),
  // without a token, or when the put failed.
  bool AliyunUploadHeadImage(int uid, const std::string& file_name);
  // The head image first (-993, nothing sent, when it fails), then command 17
  // (its code returned when it fails; 0 with the server's code when refused).
  // A new password (only for the signed-in uid, else -995) becomes the saved
  // digest and nothing else is applied here; other texts go into the user's
  // company-user records (-994 when they are not kept) and to the UI side as
  // one 11007 (uid 0: the stored organisation as 11006).
  int UpdateUserInfo(int uid, const ProfileTexts& texts, uiadaptor::UpdateUserInfoRsp& reply);

  // ---- direct transfers (background_thread_direct_send.cpp,
  // background_thread_direct_receive.cpp); each runs on the caller's thread ----
  // Offers the file to the peer until it is delivered (0), repeating an
  // undelivered offer until a cancel (-107) or a turn (-111). A file below
  // 1 MiB goes through the object store instead. -106 busy, -101 not
  // measurable, -994 not stored, -110 no listener, or a failing step's code.
  int SendFileToUidDirectly(int uid, int peer_uid, const std::string& file_url, const std::string& file_full_path);
  // Accepts an offer (registry 6) and fetches it into `file_full_path`, which
  // the caller chose: 0 once the file is whole and its MD5 matches the
  // offer's. -108 no offer, -106 not at 6, -995 a sender or size other than
  // the offer's, -999 no address reached, -107 cancelled, -109 the peer's or
  // the link's failure, -112 the MD5 differs, -105 not renamed.
  int GetFileFromUidDirectly(int uid, int sender_uid, const std::vector<uiadaptor::HostAddressData>& addresses,
                             int64_t file_size, const std::string& file_url, const std::string& file_full_path,
                             const std::string& md5);
  // Gives up an offer (3 or 4) and sends its message through the object store.
  int TurnSendFileDirectlyToThoughAliyun(int uid, const std::string& file_url);
  // Tests: the MD5 step of a send.
  void SetFileMd5StepForTesting(std::function<int(const std::string& path, std::string& md5)> step);
  // ---- old backups (background_thread_crash_reports.cpp) ----
  // Removes from each backup folder of the user the ".zip" archives dated
  // (characters 1 to 8 of the name, yyyymmdd; 0 without) before today with
  // the month moved back by one (a January date borrows from the year). Only
  // regular files; a missing folder is passed over. Blocks on the disk.
  void CleanOldWebEditBackups(int uid);
  void CleanOldFiles(const std::string& folder);

  // ---- direct connections ----
  void AddClosedDirectConnection(const std::string& name);
  void RemoveClosedDirectConnection(const std::string& name);

  // ---- per-user folders; paths use "/" ----
  void SetRootPaths(const std::string& first_root, const std::string& second_root);
  void CreateUserFolders(int uid);
  std::string GetAppUpgradePath();
  std::string GetUserHeadIconStorePath(int uid);
  std::string GetImageStorePath(int uid);
  std::string GetFilePath(int uid);
  std::string GetFileCachePath(int uid);
  std::string GetAudioStorePath(int uid);
  std::string GetDumpPath();
  std::string GetWebFilePath(int uid);
  std::string GetWebFileUploadBackupPath(int uid);
  std::string GetWebFileDownloadBackupPath(int uid);
  bool GetFileNameAndSize(std::string& file_name, int64_t& size, const std::string& file_path);
  std::string GetFileName(const std::string& file_path);
  std::string GetReleaseVersion() const { return "3.1"; }

  util::FileTransferManager& TransferManager() { return m_file_transfer_manager; }
  util::AliyunOssUtil* OssUtil() { return m_ptr_oss_util; }

 private:
  void RemoveSessionLocally(const char* fun, int uid, uiadaptor::SessionData& session);
  // Session id 0: the peer's one-to-one session (-995 without a peer, -2005
  // without a session, in `result`).
  bool ResolveSessionId(int& session_id, int peer_uid, int& result);

  struct ClosedDirectConnection {
    std::string name;
    int64_t time = 0;
  };
  using Queue = std::deque<uiadaptor::NotificationPtr>;

  void NotificationCatchThread();
  void MessagePostCatchThreadCover();
  void KeepAliveTread();
  void AutoReConnectTread();
  void P2PFileNotificationThread();
  void P2PFileMessagePostThread();
  void WindowsCrashReportThread();
  void HandlePush(const uiadaptor::NotificationPtr& entry);
  // The message-post thread's requests: the session refresh (11005),
  // entering sessions (100001), the organisation refresh (11007); other
  // types are dropped.
  void HandlePostedRequest(const uiadaptor::NotificationPtr& entry);
  // Type 50 on the push thread; 11007 on the message-post thread.
  void HandleOrganizationPush(uiadaptor::ServerOrgnazationChangeNotification& push);
  void RefreshOrganization();
  // 11006 with the organisation of `cids` as stored, when it yields nodes.
  void ReportStoredOrganization(const std::vector<int>& cids);
  // Appends a company node and its tree (indexes shifted past `counter`),
  // then advances the counter by the list's length. False when the tree is empty.
  static bool AppendCompanyNodes(const uiadaptor::CompanyOrganization& organization,
                                 uiadaptor::OrganizationNodeList& nodes, int& counter);
  static void DumpNodeList(const char* fun, const uiadaptor::OrganizationNodeList& nodes);
  int OwnUid();
  // ---- the direct-transfer thread (background_thread_direct_host.cpp) ----
  void HandleDirectTransferEntry(const uiadaptor::NotificationPtr& entry);
  void ServeBlockRequest(const uiadaptor::P2pDirectGetFileByUrlReqNotification& request);
  void TakeDirectOffer(const std::shared_ptr<uiadaptor::P2PDirectSendFileNotification>& offer);
  void TakeFinishNotice(const uiadaptor::FinishFileTransferNotification& notice);
  // Cancels (-113) every transfer whose peer link stayed closed too long.
  void SweepClosedDirectConnections();
  // A received file message for an offer that ends before it was accepted,
  // ended with `error_code`; false when it could not be made.
  bool EndUnacceptedOffer(int uid, const util::FileTransferP2pDownloadBaseInfo& offer, int error_code);
  // The receive after its link exists: the blocks, the checks and the rename.
  int ReceiveBlocks(int uid, util::ChatMsgFilter& link, const std::vector<uiadaptor::HostAddressData>& addresses,
                    size_t address_index, util::FileTransferInfo& info, const std::string& md5,
                    const std::shared_ptr<uiadaptor::MessageDataNotification>& notification);
  // Reports a new direct file message (its session and the message).
  void ReportNewFileMessage(int uid, const uiadaptor::MsgData& message, int direction);
  // ---- the object-store jobs (background_thread_oss_jobs.cpp) ----
  void HandleFileTransferJob(const uiadaptor::NotificationPtr& entry);
  void RunUploadJob(const std::shared_ptr<uiadaptor::AliYunSendFileNotification>& job);
  void RunDownloadJob(const std::shared_ptr<uiadaptor::AliYunGetFileNotification>& job);
  // A one-to-one session of the peer, created (and made active) when missing
  // with `create`: 0 with the id, or the failure's code.
  int FindOrCreateTwoManSession(int uid, int peer_uid, bool create, int& session_id);
  // The drivers' retry policy from the timings.
  util::OssTransferPolicy TransferPolicy();
  // The session and message reports of a file message whose transfer begins
  // (direction 0 sending, 1 receiving); `m` as the session's update left it.
  void ReportFileMessageToUI(int uid, uiadaptor::MsgData& m, int direction);
  // ---- messages (background_thread_messages.cpp, background_thread_pushes.cpp) ----
  int ComposeAndQueueMessage(int uid, int session_type, int session_id, int peer_uid, int msg_id, int msg_unsent_seq,
                             const uiadaptor::MessageContentList& contents, uiadaptor::MsgDataRsp& reply);
  // 1101 on the message-post thread.
  void SendPostedMessage(const std::shared_ptr<uiadaptor::MessageDataNotification>& request);
  // Uploads (or copies on the server) the message's images and voice clips: 0 or -993.
  int UploadMessageMedia(int uid, uiadaptor::MsgData& message);
  // Up to three attempts, media_retry_pause_ms apart; false at once on stop.
  bool TryMediaStep(const std::function<bool()>& attempt);
  // False when the stop flag was set before `ms` passed.
  bool PauseUnlessStopped(int64_t ms);
  // 100002 on the message-post thread.
  void AsyncLogin(const uiadaptor::AsyncLoginRequest& request);
  // Pushes 1101 and 1108 on the push thread.
  void HandleMessagePush(const std::shared_ptr<uiadaptor::MessageDataNotification>& push);
  void HandleReadReportPush(const uiadaptor::MessageReadedReportNotification& push);
  // Fetches a pushed message's thumbnails and voice clips into the user's folders.
  void DownloadMessageMedia(int uid, uiadaptor::MsgData& message);
  void RefreshSessionList();
  void EnterSessions(const std::vector<int>& session_ids);
  // An accepted sign-in of the reconnection thread (then the sessions and the
  // organisation are refreshed) or of 100002 (`fresh`: the sign-in time is
  // kept): buckets, the account's record and companies (11101 when they
  // changed), status online, and every waiter released.
  void ApplyAcceptedSignIn(const uiadaptor::LoginRsp& reply, bool fresh);
  // The shared drain loop: takes entries first in, first out until stop;
  // without a handler every entry is dropped with a DEBUG line.
  void DrainQueue(Queue& queue, std::mutex& mutex, const char* fun,
                  void (BackgroundThreadUtil::*handle)(const uiadaptor::NotificationPtr&));
  void DropEntry(const uiadaptor::NotificationPtr& entry, const char* fun);
  // Waits until `signals` moves past `seen` or the stop flag is set, at most
  // timeout_ms (negative: no limit); `seen` takes the count. True unless timed out.
  // `waiting`, when given, is true (under `mutex`) only while the thread is
  // blocked here with no signal pending.
  bool WaitForSignal(std::mutex& mutex, std::condition_variable& condition, const uint64_t& signals,
                     uint64_t& seen, int64_t timeout_ms, bool* waiting = nullptr);
  // The loop of a thread started by signals: waits for each signal and runs
  // `pass` once, until the stop flag is set; `pass` returns false to end the
  // thread at once. An exception of a pass is logged and the loop goes on.
  void RunOnSignals(const char* fun, std::mutex& mutex, std::condition_variable& condition,
                    const uint64_t& signals, const std::function<bool(uint64_t& seen)>& pass,
                    bool* waiting = nullptr);
  void Append(Queue& queue, std::mutex& mutex, uiadaptor::NotificationPtr entry);
  // The queues' wake-up: every append moves the count, so a consumer that
  // found its queue empty sleeps only until the next append (or one poll
  // period, which keeps the stop flag and the sweeps on their cadence).
  uint64_t QueueWakeCount();
  void WakeQueueConsumers();
  void WaitForQueueWake(uint64_t seen);
  std::string UserPath(bool first_root, int uid, const char* tail);
  void JoinThread(platform::ThreadId& id, const char* word, bool do_wait_line,
                  std::mutex* signal_mutex, std::condition_variable* signal);

  std::shared_ptr<util::GlobalConfigration> m_sptr_global_configration;
  std::shared_ptr<util::DatabaseUtil> m_sptr_database_util;
  CacheRoutines* m_ptr_cache;
  ChatMessageRoutines* m_ptr_chat_message_routines;
  const ConnectionTimings m_timings;

  platform::ThreadId m_notification_catch_thread = 0;
  platform::ThreadId m_message_post_catch_thread = 0;
  platform::ThreadId m_auto_reconnection_thread = 0;
  platform::ThreadId m_keep_alive_thread = 0;
  platform::ThreadId m_msg_for_p2p_host_thread = 0;
  platform::ThreadId m_msg_for_p2p_client_thread = 0;
  platform::ThreadId m_windows_crash_report_thread = 0;

  std::mutex m_paths_mutex;  // guards the two roots
  std::string m_first_root;
  std::string m_second_root;

  // Each signal is a counter changed under its mutex; waits are on its change.
  std::mutex m_keep_alive_mutex;
  std::condition_variable m_keep_alive_condition;
  uint64_t m_keep_alive_signals = 0;
  std::mutex m_windows_crash_report_mutex;
  std::condition_variable m_windows_crash_report_condition;
  std::mutex m_notification_catch_mutex;
  std::condition_variable m_notification_catch_condition;
  bool m_notification_started = false;
  std::mutex m_auto_reconnection_mutex;
  std::condition_variable m_auto_reconnection_condition;
  uint64_t m_auto_reconnection_signals = 0;
  bool m_auto_reconnection_waiting = false;  // see WaitForSignal

  std::mutex m_notification_queue_mutex;
  Queue m_notification_queue;
  std::mutex m_message_post_queue_mutex;  // taken before m_notification_queue_mutex
  Queue m_message_post_queue;
  std::mutex m_msg_for_p2p_host_queue_mutex;
  Queue m_msg_for_p2p_host_queue;
  std::mutex m_msg_for_p2p_client_queue_mutex;
  Queue m_msg_for_p2p_client_queue;
  std::mutex m_queue_wake_mutex;  // taken alone, never with a queue's mutex
  std::condition_variable m_queue_wake;
  uint64_t m_queue_wakes = 0;

  std::mutex m_stop_flag_mutex;
  std::condition_variable m_stop_condition;  // notified once, when the stop flag is set
  bool m_stop_flag = false;
  bool m_started = false;
  bool m_released = false;
  uiadaptor::NotificationCallback m_notification_callback = nullptr;
  util::AliyunOssUtil* m_ptr_oss_util;  // the process-wide object-store client
  util::FileTransferManager m_file_transfer_manager;

  std::function<int(const std::string&, std::string&)> m_md5_step;  // set before use, in tests
  std::mutex m_closed_direct_connections_mutex;
  std::vector<ClosedDirectConnection> m_closed_direct_connections;
  std::mutex m_message_report_mutex;
  std::mutex m_session_report_mutex;  // taken before the cache's session lock
  std::mutex m_latest_message_check_mutex;  // serialises the newest-page check
};

}  // namespace bussiness

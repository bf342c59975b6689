// bussiness::ChatMessageRoutines: the client's one connection to the chat
// server. Chooses the server, connects, fetches the session key, signs in and
// signs in again after a loss; keeps the connection status with its
// signed-out latch, the gate that every signed-in request passes; receives
// the pushes of the connection and routes them to the business queues.
//
// Threads: every public operation may be called from any thread. The status
// and the latch are guarded by the status lock; a change is recorded under it
// and reported to the UI after it is released, once and in order. The stored
// user name and digest are written by SystemLogin before the reconnect thread
// can read them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bussiness/login_connection_status.h"
#include "bussiness/main_link.h"
#include "protocol/chat_msg_owner.h"
#include "records/account_data.h"
#include "records/notifications.h"
#include "records/responses.h"

namespace boost {
namespace asio {
class io_context;
}  // namespace asio
}  // namespace boost

namespace util {
class ChatMsgFilter;
class GlobalConfigration;
class ServiceManager;
struct ServiceManagerLimits;
}  // namespace util

namespace bussiness {

class BackgroundThreadUtil;
class CacheRoutines;

// The owner of the chat-server link: the protocol consults its status gate,
// reports lost links and hands it every push.
class ChatMessageRoutines : public util::ChatMsgOwner {
 public:
  ChatMessageRoutines(CacheRoutines* cache, std::shared_ptr<util::GlobalConfigration> configuration,
                      const ConnectionTimings& timings = ConnectionTimings(),
                      const LinkFactory& links = OfflineLinkFactory());
  ~ChatMessageRoutines() override;
  ChatMessageRoutines(const ChatMessageRoutines&) = delete;
  ChatMessageRoutines& operator=(const ChatMessageRoutines&) = delete;

  // ---- wiring (before the threads start) ----
  BackgroundThreadUtil* m_ptr_background_thread_util = nullptr;
  uiadaptor::NotificationCallback m_notification_callback = nullptr;  // kept, never called here
  const ConnectionTimings& Timings() const { return m_timings; }

  // ---- connection and sign-in; each blocks on the network ----
  [[nodiscard]] bool Connect();
  // Connection plus session key: 0, -998 (no server reached), -996 (empty
  // key) or the key request's code. Serialised by the connect lock.
  [[nodiscard]] int CreateConnectedSession(bool force);
  // Up to three attempts; 0 when the server answered (its verdict is in
  // reply.m_rcode). Keeps the user name and digest for later re-sign-ins.
  // kLoginAfterSignOut at once, without network, once the latch is set.
  [[nodiscard]] int SystemLogin(const uiadaptor::ClientInfo& client, uiadaptor::LoginRsp& reply,
                                const std::string& user_name, const std::string& password_digest);
  // The reconnect thread's sign-in: true when the server answered.
  [[nodiscard]] bool SystemReLogin(uiadaptor::LoginRsp& reply);
  [[nodiscard]] bool Reconnect();
  // The server to use for type 1 (chat) or 2 (upgrade).
  void GetAvalableServiceIp(int server_type, std::string& ip, std::string& port);
  void SetFailedServiceIp(int unused = 0);
  // The server-list request on a short connection to the distributor.
  [[nodiscard]] int GetServiceList(uiadaptor::GetServerListRsp& reply);
  // The upgrade check on a short connection to the upgrade service: platform
  // 0, `uid` in the frame and as the request's user id; the link is dropped
  // on return. 0 when the service answered (its verdict in reply.m_rcode),
  // -999 unreachable (the failed count raised), -996 the request failed,
  // -997 after Shutdown. Blocks up to the connect and request time-outs.
  [[nodiscard]] int CheckUpgrade(int uid, int version, int client_cid, int user_cid,
                                 uiadaptor::CheckUpgradeRsp& reply, const std::string& version_name,
                                 const std::string& os_version);
  // Cancels waits, ends the short requests in flight (later ones give -997)
  // and stops the main link for good (waiting requests and connection
  // attempts return); later requests find no link. Idempotent.
  void Shutdown();

  int GetOwnUid() const;
  void SetOwnUid(int uid);
  // The digest the re-sign-ins send, after the user changed his password.
  void SetPasswordDigest(const std::string& password_digest);

  // ---- connection status ----
  int GetLoginConnectionStatus();
  void SetLoginConnectionStatus(int status);
  // SetLoginConnectionStatus(desired) in the same locked step as the check
  // that the status is `expected`; true when it changed the status.
  bool CompareAndSetLoginConnectionStatus(int expected, int desired);
  // The same change without its report, for a caller holding a lock of its
  // own: when `report` comes back true the caller calls DrainStatusReports()
  // once it holds no lock.
  bool CompareAndSetLoginConnectionStatusUnreported(int expected, int desired, bool& report);
  // Hands the queued status changes to the UI in order; called with no lock held.
  void DrainStatusReports();
  // True once status 3 was requested (a forced sign-out): final for the
  // life of this object.
  bool IsSignedOutForGood();
  // The gate of every signed-in request: 0 go, 1 offline, 2 reconnecting
  // (after a wait of up to check_login_wait_ms), 3 signed out.
  int CheckLoginConnection() override;
  // Closes the main link's socket when connected and wakes waiting requests.
  void DisconnectAndCancelRequests();
  // Releases the requests waiting in CheckLoginConnection (after a
  // successful re-sign-in, with the status already 0).
  void NotifyReconnectDone();
  // Shut-down: ends every wait of CheckLoginConnection and the pauses of
  // SystemLogin for good; later sign-ins and reconnections give up at once.
  void CancelConnectionWaits();
  bool WaitsCancelled();
  bool IsMainLinkConnected();

  // Command 11; 0, or -996 when the request failed.
  [[nodiscard]] int SendAndReciveKeepAlive(int uid, uiadaptor::KeepAliveRsp& reply);

  // ---- signed-in requests; each blocks up to its time-out. 0 when the
  // server answered (its verdict in reply.m_rcode), -996 for any protocol
  // failure (the protocol's code then only in reply.m_rmsg) ----
  // Command 9 (20 s): the organisation of `cids` changed after `update_time`.
  [[nodiscard]] int GetOrganization(int uid, const std::vector<int>& cids, int64_t update_time,
                                    uiadaptor::GetOrganizationRsp& reply);
  // Command 9 and the merge of its answer into the caches and the store (full
  // when `update_time` is 0); the changed mark set by a merge answering 2 or
  // 4; the account's organisation stamp advanced unless the merge failed.
  // 0, -996, or -994 when the merge failed.
  [[nodiscard]] int GetOrganizationAndUpdateCache(int uid, int64_t update_time, const std::vector<int>& cids,
                                                  uiadaptor::GetOrganizationRsp& reply);
  // Command 30: presence of users and of companies' members.
  [[nodiscard]] int GetUserStatus(int uid, const std::vector<int>& cids, const std::vector<int>& uids,
                                  int64_t timestamp, uiadaptor::GetUserStatusRsp& reply);
  // Command 32: the own presence (1 online, 2 away).
  [[nodiscard]] int ReportUserStatus(int uid, int status, uiadaptor::ChgClientStatusRsp& reply);

  // ---- verification codes, before sign-in (commands 60 and 5) ----
  // Up to three attempts on the main link, one pause apart, connecting first
  // when it is not connected; the last raw code of the connection or the
  // request (never turned into -996). Kind 1 asks for no number check.
  [[nodiscard]] int SendVerifyCodeToMobile(int kind, uiadaptor::VerifyCodeRsp& reply, const std::string& mobile);
  [[nodiscard]] int CheckVerifyCode(int kind, uiadaptor::VerifyCodeRsp& reply, const std::string& mobile,
                                    const std::string& code);

  // ---- session, message, user and token requests (chat_message_routines_sessions.cpp) ----
  // Each blocks up to its command's time-out and returns 0 when the server
  // answered (its verdict in reply.m_rcode), -996 on any protocol failure
  // (the protocol's text in reply.m_rmsg).
  // Command 1001: type 1 for one member, else 2; -995 without members. A
  // session the reply names is loaded into the cache and reported to the UI.
  [[nodiscard]] int CreateSession(int uid, const std::vector<int>& members, uiadaptor::SessionCreateRsp& reply);
  [[nodiscard]] int GetSessionInfo(int uid, int session_id, uiadaptor::GetSessionInfoRsp& reply);
  // Command 1103 with the signed-in user's session-list time stamp.
  [[nodiscard]] int GetLatestSessionListFromNet(int uid, uiadaptor::GetLatestSessionMsgRsp& reply);
  [[nodiscard]] int GetMsgDataListByRefMsgId(int uid, int session_id, int first_msg_id, int count,
                                             int session_type, uiadaptor::GetSessionMsgListRsp& reply);
  [[nodiscard]] int ReportReadedMessage(int uid, int session_id, int msg_id, uiadaptor::ReportReadedMsgRsp& reply);
  [[nodiscard]] int GetUserShortInfo(int uid, const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& reply);
  // Commands 1003, 1005 and 1009 (the pinned flag); nothing local changes here.
  [[nodiscard]] int ChangeSessionMember(int uid, int session_id, int change_type, std::vector<int> members,
                                        uiadaptor::SessionMemberChgRsp& reply);
  [[nodiscard]] int ChangeSessionName(int uid, int session_id, uiadaptor::SessionNameChgRsp& reply,
                                      const std::string& name);
  [[nodiscard]] int ChangeSessionProperty(int uid, int session_id, uint8_t pinned,
                                          uiadaptor::MessageResponseBase& reply);
  // Command 1107 with message id 0 and the start id (left out when not positive):
  // the server drops the session's messages up to it.
  [[nodiscard]] int RemoveSessionHistoryMessage(int uid, int session_id, int start_msg_id,
                                                uiadaptor::ReportReadedMsgRsp& reply);
  // Command 17 for `uid` (0: the signed-in user), in a frame of the signed-in
  // uid as the cache holds it; a phone or extension phone gives -996 and
  // nothing is sent.
  [[nodiscard]] int UpdateUserInfo(int uid, const ProfileTexts& texts, uiadaptor::UpdateUserInfoRsp& reply);
  // Command 1200: store type 2 for file type 6 (the file server), else 1.
  [[nodiscard]] int GetAliyunOssToken(int file_type, int uid, int store_id, uiadaptor::GetAliyunOssTokenRsp& reply);
  // Command 1101 with the message's content as JSON, to its two-man peer or
  // its session: 0 with the server's id, time and previous id in `reply`;
  // -996 without a session id (no request) or with content that cannot be
  // written. Unlike the other wrappers the protocol's code passes unchanged
  // (-991, -998, ...), so that the sender can tell a lost link from a refusal.
  [[nodiscard]] int SendMessageToSession(int uid, const uiadaptor::MsgData& message, uiadaptor::MsgDataRsp& reply);
  // The acknowledgements of a pushed message (1102, to its sender) and of a
  // pushed read report (1108), queued under the push's seq; never block.
  int AcknowledgeMessage(int uid, int touid, int session_id, int msg_id, bool is_readed, int seq);
  int AcknowledgeReadReport(int uid, int seq);

  // ---- direct transfers (chat_message_routines_direct.cpp) ----
  // The peer listener, started on the first call and kept until Shutdown
  // (later calls report the same port): 0 with the address list (the main
  // link's local addresses the direct-address filter lets through, each with
  // the listener's port); -110 when no port could be bound (the next call
  // tries again), -999 when no local address is known.
  [[nodiscard]] int CreateDirectFileService(std::vector<uiadaptor::HostAddressData>& addresses);
  // Tests: the listener's limits (first_port 0: any free port). Before the
  // first CreateDirectFileService.
  void SetDirectServiceLimits(const util::ServiceManagerLimits& limits);
  // A new ownerless link to a peer's listener, with the block and finish
  // handlers; false (no link) when it cannot connect or after Shutdown.
  [[nodiscard]] bool CreateShortConnection(const std::string& ip, const std::string& port,
                                           std::shared_ptr<util::ChatMsgFilter>& link);
  [[nodiscard]] bool RefreshShortConnection(const std::string& ip, const std::string& port, util::ChatMsgFilter* link);
  // The requests of a direct transfer; each waits up to 5 s (scaled with the
  // request time-out). 0 when the peer answered (its verdict in reply.m_rcode),
  // -996 when the request failed.
  [[nodiscard]] int P2pDirectSendFile(int uid, int peer_uid, const std::vector<uiadaptor::HostAddressData>& addresses,
                                      int64_t file_size, int block_size, int64_t block_count,
                                      uiadaptor::P2pDirectSendFileRsp& reply, const std::string& file_url,
                                      const std::string& original_file_name, const std::string& md5);
  [[nodiscard]] int P2pDirectGetFileByUrl(util::ChatMsgFilter& link, int uid, int block_size, int64_t block_index,
                                          int64_t received_bytes, uiadaptor::P2pDirectGetFileByUrlRsp& reply,
                                          const std::string& file_url);
  int P2pDirectFinishFileTransfer(util::ChatMsgFilter& link, int uid, int requestor, int result_code,
                                  uiadaptor::P2pDirectFinishFileTransferRsp& reply, const std::string& file_url,
                                  const std::string& result_text);
  int P2pDirectFinishFileTransferThroughServerAgent(int uid, int peer_uid, int requestor, int result_code,
                                                    uiadaptor::P2pDirectFinishFileTransferRsp& reply,
                                                    const std::string& file_url, const std::string& result_text);
  // Queued on the main link without waiting: 0, or -996 when not queued.
  int AsyncP2pDirectFinishFileTransferThroughServerAgent(int uid, int peer_uid, int requestor, int result_code,
                                                         const std::string& file_url, const std::string& result_text);
  // The answers to relayed pushes, queued under the push's seq.
  int AnswerRelayedOffer(int uid, int peer_uid, int seq, int result_code);
  int AnswerRelayedFinish(int uid, int peer_uid, int seq, int result_code);

  // The push entry, on the connection's I/O thread: queues the push for the
  // business threads by its type; never blocks on network or disk.
  void ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) override;

  // ---- the rest of the protocol's owner interface ----
  bool HasBackgroundThreadUtil() const override { return m_ptr_background_thread_util != nullptr; }
  void WakeUpAutoReConnect() override;
  void OnConnectionClosed() override;
  // A signed-in request lost its link: online with the link down becomes
  // reconnecting and the reconnect thread is woken, without waiting.
  void OnRequestLinkLost() override;
  void AddClosedDirectConnection(const std::string& transfer_name) override;
  // Forwards to the peer listener, when one runs.
  void RemovePeerSession(int peer_id) override;
  // Copies from the organisation cache, on the connection's I/O thread.
  bool FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData* out) override;
  bool FindDepartmentById(int pid, uiadaptor::DepartmentData* out) override;
  bool FindCompanyById(int cid, uiadaptor::CompanyData* out) override;

 private:
  // Up to three attempts of `request` on the main link, connecting (under the
  // connect lock) before an attempt when the link is not connected or the
  // last attempt failed; 0 or the last code.
  int RunWithConnection(const std::function<int(MainLink&)>& request);
  int TakeClosedLinkWhileOnline();
  // Runs one request on a new short-connection helper that Shutdown can end;
  // -997 at once after Shutdown, -999 without a helper.
  int RunShortRequest(const std::function<int(ShortLinks&)>& request);
  bool ParseServerList(int server_type, std::string& ip, std::string& port);
  std::shared_ptr<MainLink> Link();

  CacheRoutines* m_ptr_cache;
  std::shared_ptr<util::GlobalConfigration> m_sptr_global_configration;
  const ConnectionTimings m_timings;
  LinkFactory m_links;

  std::mutex m_link_mutex;  // guards the pointer only; calls run unlocked
  std::shared_ptr<MainLink> m_main_link;

  // The short connections in flight, so that Shutdown ends them; after it
  // every short request gives -997 at once.
  std::mutex m_short_mutex;  // a leaf; Cancel runs unlocked
  bool m_short_cancelled = false;                        // guarded by m_short_mutex
  std::vector<std::shared_ptr<ShortLinks>> m_live_short;  // guarded by m_short_mutex

  // The direct file service. m_direct_service_mutex serialises its start;
  // m_peer_mutex (a leaf, taken on the listener's I/O thread too) guards the
  // listener pointer and the outgoing peer links that Shutdown stops.
  std::mutex m_direct_service_mutex;
  std::mutex m_peer_mutex;
  std::unique_ptr<boost::asio::io_context> m_peer_io;
  std::shared_ptr<util::ServiceManager> m_peer_listener;  // guarded by m_peer_mutex
  std::thread m_peer_thread;
  int m_listen_port = 40000;
  std::unique_ptr<util::ServiceManagerLimits> m_peer_limits;
  bool m_peer_shut = false;                                    // guarded by m_peer_mutex
  std::vector<std::weak_ptr<util::ChatMsgFilter>> m_peer_links;  // guarded by m_peer_mutex
  void StopDirectFileService();

  std::mutex m_connect_mutex;  // serialises CreateConnectedSession
  bool m_key_ready = false;

  mutable std::mutex m_account_mutex;  // guards the account members below
  int m_own_uid = 0;
  std::string m_user_name;
  std::string m_password_digest;  // never logged

  std::mutex m_status_mutex;  // guards status, latch and the report queue
  int m_status = CONNECTION_STATUS_LOGGED_OUT;
  bool m_logged_out_latch = false;
  std::deque<int> m_pending_status_reports;
  bool m_status_reporting = false;

  std::mutex m_reconnect_mutex;  // guards the two members below
  std::condition_variable m_reconnect_done_condition;
  uint64_t m_reconnect_done_count = 0;
  bool m_waits_cancelled = false;
};

}  // namespace bussiness

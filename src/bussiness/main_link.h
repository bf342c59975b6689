// What the business layer needs of the protocol layer's chat-server link and
// short connections, behind one narrow interface: the routines are written
// against it, the protocol-backed implementation is installed by the adaptor,
// and the routines' tests drive the status machine through it.
//
// Every method may be called from any thread; those that talk to the server
// block up to the request time-out of the timings given at creation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bussiness/login_connection_status.h"
#include "bussiness/profile_texts.h"
#include "records/account_data.h"
#include "records/responses.h"

namespace bussiness {

class ChatMessageRoutines;

class MainLink {
 public:
  virtual ~MainLink() = default;

  // Connects (or connects again) to host:port; false on any failure.
  virtual bool ConnectSync(const std::string& host, const std::string& port) = 0;
  virtual bool ReConnectSync(const std::string& host, const std::string& port) = 0;
  // Whether the socket is open and connected.
  virtual bool IsConnected() = 0;
  // Closes the socket; waiting requests are not woken.
  virtual void SafeCloseSocket() = 0;
  // Wakes every request waiting for a reply; they return without one.
  virtual void ClearSyncMsgContexts() = 0;
  // Closes the socket, cancels waiting requests and joins the I/O thread.
  virtual void Stop() = 0;

  // Command 3: 0 with the key bytes, or the transport code (text in `text`).
  virtual int GetSessionKey(std::string& key, std::string& text) = 0;
  // Installs the body key (bytes, a NUL inside survives).
  virtual void SetSessionKey(const std::string& key) = 0;
  // Command 7; `client` is null for a re-sign-in (reconnect flag 1).
  virtual int Login(const uiadaptor::ClientInfo* client, uiadaptor::LoginRsp& reply,
                    const std::string& user_name, const std::string& password_digest) = 0;
  // Command 11 for `uid`; the reply's result code is preset to -996.
  virtual int KeepAlive(int uid, uiadaptor::KeepAliveRsp& reply) = 0;

  // The session and message requests: 0 when the server answered (its
  // verdict in reply.m_rcode), else the transport code with its text in
  // reply.m_rmsg.
  // Command 1001 with the session type (1 two-man, 2 multi-person).
  virtual int CreateSession(int uid, int session_type, const std::vector<int>& members,
                            uiadaptor::SessionCreateRsp& reply) = 0;
  // Command 1007.
  virtual int GetSessionInfo(int uid, int session_id, uiadaptor::GetSessionInfoRsp& reply) = 0;
  // Command 1103: the sessions changed after `timestamp`, with read states.
  virtual int GetLatestSessionList(int uid, int64_t timestamp, uiadaptor::GetLatestSessionMsgRsp& reply) = 0;
  // Command 1105: up to `count` messages of a session before `first_msg_id`.
  virtual int GetSessionMsgList(int uid, int session_id, int first_msg_id, int count, int session_type,
                                uiadaptor::GetSessionMsgListRsp& reply) = 0;
  // Command 1107 (a start id of 0 or less is left out).
  virtual int ReportReadedMessage(int uid, int session_id, int msg_id, int start_msg_id,
                                  uiadaptor::ReportReadedMsgRsp& reply) = 0;
  // Command 1003: change type 2 removes the members, other types add them.
  virtual int ChangeSessionMember(int uid, int session_id, int change_type, const std::vector<int>& members,
                                  uiadaptor::SessionMemberChgRsp& reply) = 0;
  // Command 1005.
  virtual int ChangeSessionName(int uid, int session_id, const std::string& name,
                                uiadaptor::SessionNameChgRsp& reply) = 0;
  // Command 1009 (answered by 1110) with the pinned flag.
  virtual int ChangeSessionProperty(int uid, int session_id, uint8_t pinned,
                                    uiadaptor::MessageResponseBase& reply) = 0;
  // Command 17 for `user_id` in a frame of `uid` (the signed-in user): the
  // texts given; a phone or extension phone gives -996 before anything is sent.
  virtual int UpdateUserInfo(int uid, int user_id, const ProfileTexts& texts,
                             uiadaptor::UpdateUserInfoRsp& reply) = 0;
  // Command 19.
  virtual int GetUserShortInfo(int uid, const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& reply) = 0;
  // Command 1200 with the wire's store type (1 session files, 2 file server).
  virtual int GetAliyunOssToken(int uid, int store_type, int store_id, uiadaptor::GetAliyunOssTokenRsp& reply) = 0;
  // Command 1101 (resent under its sequence number after a time-out; a
  // request whose link closes under it fails at once): `touid` is the peer
  // of a one-to-one session, else 0; `body` the content JSON.
  virtual int SendMessage(int uid, int session_type, int msg_type, int touid, int session_id,
                          const std::string& body, uiadaptor::MsgDataRsp& reply) = 0;
  // Acknowledgements of pushes, queued without waiting: 1102 for a pushed
  // message (to its sender, under the push's seq) and 1108 for a pushed read
  // report. 0 once queued, else the transport code.
  virtual int AcknowledgeMessage(int uid, int touid, int session_id, int msg_id, int is_readed, int seq) = 0;
  virtual int AcknowledgeReadReport(int uid, int seq) = 0;

  // Command 9 (20 s): the organisation of `cids` changed after `update_time`
  // (0: all of it).
  virtual int GetOrganization(int uid, const std::vector<int>& cids, int64_t update_time,
                              uiadaptor::GetOrganizationRsp& reply) = 0;
  // Command 30: the presence of `uids` and of the members of `cids`.
  virtual int GetUserStatus(int uid, const std::vector<int>& cids, const std::vector<int>& uids, int64_t timestamp,
                            uiadaptor::GetUserStatusRsp& reply) = 0;
  // Command 32: the own presence (1 online, 2 away).
  virtual int ReportUserStatus(int uid, int status, uiadaptor::ChgClientStatusRsp& reply) = 0;
  // Commands 60 and 5, without sign-in (header uid 0).
  virtual int GetVerifyCode(const std::string& mobile, bool check_mobile, uiadaptor::MessageResponseBase& reply) = 0;
  virtual int CheckVerifyCode(const std::string& mobile, const std::string& code, int kind,
                              uiadaptor::VerifyCodeRsp& reply) = 0;

  // ---- direct transfers through the server's relay (121 / 122, 5 s) ----
  // Without a relay (no protocol link) each gives -997.
  // The local addresses of the connected socket: {address, port} first,
  // then the host name's addresses. False when not connected.
  virtual bool GetLocalHostIpList(std::vector<uiadaptor::HostAddressData>& list) {
    (void)list;
    return false;
  }
  // The offer (inner 50001) to `touid`: 0 with the peer's verdict in `reply`.
  virtual int P2pDirectSendFile(int uid, int touid, const std::vector<uiadaptor::HostAddressData>& addresses,
                                int64_t file_size, int block_size, int64_t block_count,
                                uiadaptor::P2pDirectSendFileRsp& reply, const std::string& file_url,
                                const std::string& original_file_name, const std::string& md5) {
    (void)uid, (void)touid, (void)addresses, (void)file_size, (void)block_size, (void)block_count, (void)reply,
        (void)file_url, (void)original_file_name, (void)md5;
    return -997;
  }
  // A finish notice (inner 50005) to `touid`, waiting for its answer.
  virtual int P2pDirectFinishFileTransferThroughServerAgent(int uid, int touid, int requestor, int result_code,
                                                            uiadaptor::P2pDirectFinishFileTransferRsp& reply,
                                                            const std::string& file_url,
                                                            const std::string& result_text) {
    (void)uid, (void)touid, (void)requestor, (void)result_code, (void)reply, (void)file_url, (void)result_text;
    return -997;
  }
  // The same, queued without waiting: 0 once queued.
  virtual int AsyncP2pDirectFinishFileTransferThroughServerAgent(int uid, int touid, int requestor, int result_code,
                                                                 const std::string& file_url,
                                                                 const std::string& result_text) {
    (void)uid, (void)touid, (void)requestor, (void)result_code, (void)file_url, (void)result_text;
    return -997;
  }
  // Answers of relayed pushes from `touid` under the push's `seq`: the
  // verdict on an offer (50002) and the acknowledgement of a notice (50006).
  virtual int AnswerRelayedOffer(int uid, int touid, uint32_t seq, const uiadaptor::P2pDirectSendFileRsp& verdict) {
    (void)uid, (void)touid, (void)seq, (void)verdict;
    return -997;
  }
  virtual int AnswerRelayedFinish(int uid, int touid, uint32_t seq,
                                  const uiadaptor::P2pDirectFinishFileTransferRsp& answer) {
    (void)uid, (void)touid, (void)seq, (void)answer;
    return -997;
  }
};

// Short connections without an owner: one request each, then released.
class ShortLinks {
 public:
  virtual ~ShortLinks() = default;
  // Command 1 to the server-list service at host:port.
  virtual int GetServerList(const std::string& host, const std::string& port,
                            uiadaptor::GetServerListRsp& reply) = 0;
  // Command 1300 to the upgrade service at host:port: platform 0, `uid` in the
  // frame and as the request's user id. -999 when it cannot connect (also
  // for a helper that reaches no upgrade service).
  virtual int CheckUpgrade(const std::string& host, const std::string& port, int uid, int version, int client_cid,
                           int user_cid, const std::string& version_name, const std::string& os_version,
                           uiadaptor::CheckUpgradeRsp& reply) {
    (void)host, (void)port, (void)uid, (void)version, (void)client_cid, (void)user_cid, (void)version_name,
        (void)os_version, (void)reply;
    return -999;
  }
  // From any thread, also while a request runs: ends the request in flight
  // and every later one of this object at once (-997).
  virtual void Cancel() {}
};

// Creates the main link of `owner` (whose connection status the link's
// signed-in requests consult) and the short-connection helper.
struct LinkFactory {
  std::function<std::unique_ptr<MainLink>(ChatMessageRoutines* owner, const ConnectionTimings&)> main;
  std::function<std::unique_ptr<ShortLinks>(const ConnectionTimings&)> short_links;
};

// A link that reaches no server: every connect fails, every request gives
// -997. Used while no protocol link is installed.
LinkFactory OfflineLinkFactory();

}  // namespace bussiness

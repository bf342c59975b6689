/*
 * Carries the link interfaces over the client protocol. ProtocolMainLink keeps one filter for its
 * whole life; its methods hand that filter, the arguments and the reply to the static send
 * function of the matching handler class and return its result unchanged. The push handlers are
 * registered before the first connect, so connecting comes before any request that needs the
 * server. ProtocolShortLinks instead opens a fresh connection for each request and shares a cancel
 * flag and the live connection, under a mutex, with Cancel. ProtocolLinkFactory creates both
 * kinds.
 */
#include "bussiness/protocol_link.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/handlers/message_hander_get_aliyun_oss_token_v1.h"
#include "protocol/handlers/message_hander_get_latest_session_msg_v1.h"
#include "protocol/handlers/message_hander_get_session_info_v1.h"
#include "protocol/handlers/message_hander_check_verify_code_req_v1.h"
#include "protocol/handlers/message_hander_chg_client_status_req_v1.h"
#include "protocol/handlers/message_hander_get_client_status_req_v1.h"
#include "protocol/handlers/message_hander_get_organization_v1.h"
#include "protocol/handlers/message_hander_get_session_key_v1.h"
#include "protocol/handlers/message_hander_get_session_msg_list_v1.h"
#include "protocol/handlers/message_hander_get_session_server_list_v1.h"
#include "protocol/handlers/message_hander_get_veri_code_req_v1.h"
#include "protocol/handlers/message_hander_keep_alive_v1.h"
#include "protocol/handlers/message_hander_get_user_info_v1.h"
#include "protocol/handlers/message_hander_login_v1.h"
#include "protocol/handlers/message_hander_message_notification_v1.h"
#include "protocol/handlers/message_hander_message_send_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_send_file_notification_v1.h"
#include "protocol/handlers/message_hander_report_readed_msg_notification_v1.h"
#include "protocol/handlers/message_hander_report_readed_msg_v1.h"
#include "protocol/handlers/message_hander_session_change_property_v1.h"
#include "protocol/handlers/message_hander_session_create_v1.h"
#include "protocol/handlers/message_hander_session_member_change_v1.h"
#include "protocol/handlers/message_hander_session_name_change_v1.h"
#include "protocol/handlers/message_hander_update_user_info_v1.h"
#include "protocol/handlers/message_hander_upgrade_v1.h"
#include "protocol/main_connection_handlers.h"
#include "protocol/short_connection.h"

namespace bussiness {
namespace {

// Turns the configured timeout into a factor on the protocol's 10,000 ms: 5,000 gives 0.5 and
// 20,000 gives 2.0. The cast comes before the division because an integer division would turn
// 5,000 into 0.
double ScaleOf(const ConnectionTimings& timings) { return static_cast<double>(timings.request_timeout_ms) / 10000.0; }

// The long-lived link to the chat server. User ids arrive as int and are cast to uint32_t for most
// handlers, so a negative id would become a large number: -1 turns into 4294967295. Callers have
// to pass real ids, as nothing here checks them.
class ProtocolMainLink : public MainLink {
 public:
  // The scale is set before the object can be used, so it is in place for the first connect and
  // the first request.
  ProtocolMainLink(ChatMessageRoutines* owner, const ConnectionTimings& timings)
      : owner_(owner), filter_(std::make_shared<util::ChatMsgFilter>(owner)) {
    filter_->SetTimeoutScale(ScaleOf(timings));
  }
  // Stops the filter while handlers_ and the other members still exist, since members are
  // destroyed after this body has run. Inside a destructor the call reaches this class's own Stop,
  // whatever a derived class might override.
  ~ProtocolMainLink() override { Stop(); }

  // Registration comes first so that the handlers are in place before the server can send anything
  // over the new connection. ReConnectSync does the same, so either call may be the first one.
  bool ConnectSync(const std::string& host, const std::string& port) override {
    RegisterHandlersOnce();
    return filter_->ConnectSync(host, port);
  }
  bool ReConnectSync(const std::string& host, const std::string& port) override {
    RegisterHandlersOnce();
    return filter_->ReConnectSync(host, port);
  }
  // The local shared_ptr keeps the session alive during the check, even if the filter drops or
  // replaces it meanwhile. Having no session counts as not connected. The answer can be out of
  // date as soon as it is returned.
  bool IsConnected() override {
    std::shared_ptr<util::ChatMsgSession> session = filter_->GetSession();
    return session && session->IsConnected();
  }
  // Without a session there is nothing to close and the call does nothing. The filter itself is
  // not stopped here; that is what Stop does.
  void SafeCloseSocket() override {
    if (std::shared_ptr<util::ChatMsgSession> session = filter_->GetSession()) session->SafeCloseSocket();
  }
  void ClearSyncMsgContexts() override { filter_->Dispatcher().ClearSyncMsgContexts(); }
  void Stop() override { filter_->Stop(); }

  // The handler's result is returned as it is; key and text are passed by address for it to fill.
  int GetSessionKey(std::string& key, std::string& text) override {
    return util::MessageHanderGetSessionKeyV1::SyncSendMessage(filter_.get(), &key, &text);
  }
  // Passes the length along with the bytes, so a key that contains a zero byte is not cut short
  // there.
  void SetSessionKey(const std::string& key) override { filter_->SetSessionKey(key.data(), key.size()); }
  // A null client is allowed: the handler needs a reference, so it gets an empty ClientInfo, and
  // the last argument, true in that case, tells it that no client data was given. Without that
  // flag the handler could not tell a missing client from one with default values.
  int Login(const uiadaptor::ClientInfo* client, uiadaptor::LoginRsp& reply, const std::string& user_name,
            const std::string& password_digest) override {
    static const uiadaptor::ClientInfo kNone;
    return util::MessageHanderLoginV1::SyncSendMessage(client ? *client : kNone, &reply, user_name,
                                                       password_digest, filter_.get(), client == nullptr);
  }
  int KeepAlive(int uid, uiadaptor::KeepAliveRsp& reply) override {
    return util::MessageHanderKeepAliveV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid), &reply);
  }
  int CreateSession(int uid, int session_type, const std::vector<int>& members,
                    uiadaptor::SessionCreateRsp& reply) override {
    return util::MessageHanderSessionCreateV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                               session_type, members, &reply);
  }
  int GetSessionInfo(int uid, int session_id, uiadaptor::GetSessionInfoRsp& reply) override {
    return util::MessageHanderGetSessionInfoV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                session_id, &reply);
  }
  // The 0 before the timestamp is a fixed argument of the handler that this interface does not
  // offer to its callers.
  int GetLatestSessionList(int uid, int64_t timestamp, uiadaptor::GetLatestSessionMsgRsp& reply) override {
    return util::MessageHanderGetLatestSessionMsgV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid), 0,
                                                                     timestamp, &reply);
  }
  // The handler takes a fixed 0 between count and session_type. These are all plain integers, so a
  // swapped pair would still compile; check the order against the handler when changing it.
  int GetSessionMsgList(int uid, int session_id, int first_msg_id, int count, int session_type,
                        uiadaptor::GetSessionMsgListRsp& reply) override {
    return util::MessageHanderGetSessionMsgListV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                   session_id, first_msg_id, count, 0,
                                                                   session_type, &reply);
  }
  int ReportReadedMessage(int uid, int session_id, int msg_id, int start_msg_id,
                          uiadaptor::ReportReadedMsgRsp& reply) override {
    return util::MessageHanderReportReadedMsgV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                 session_id, msg_id, start_msg_id, &reply);
  }
  int ChangeSessionMember(int uid, int session_id, int change_type, const std::vector<int>& members,
                          uiadaptor::SessionMemberChgRsp& reply) override {
    return util::MessageHanderSessionMemberChangeV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                     session_id, change_type, members, &reply);
  }
  int ChangeSessionName(int uid, int session_id, const std::string& name,
                        uiadaptor::SessionNameChgRsp& reply) override {
    return util::MessageHanderSessionNameChangeV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                   session_id, name, &reply);
  }
  // The handler takes its properties as pointers. Just the pinned value is given here, and the two
  // others are null. The address is that of this method's own parameter, so it is valid only until
  // this method returns.
  int ChangeSessionProperty(int uid, int session_id, uint8_t pinned, uiadaptor::MessageResponseBase& reply) override {
    return util::MessageHanderSessionChangePropertyV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                       session_id, nullptr, nullptr, &pinned, &reply);
  }
  // The text pointers are handed over as they are, nulls included, so an absent text stays
  // different from an empty one. Head image to password are nine pointers of the same type, so the
  // compiler would not notice two of them in the wrong order.
  int UpdateUserInfo(int uid, int user_id, const ProfileTexts& t, uiadaptor::UpdateUserInfoRsp& reply) override {
    return util::MessageHanderUpdateUserInfoV1::SyncSendMessage(
        filter_.get(), static_cast<uint32_t>(uid), user_id, t.head_image, t.name, t.mobile, t.email, t.personal_sig,
        t.position, t.phone, t.ext_phone, t.password, &reply);
  }
  int GetUserShortInfo(int uid, const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& reply) override {
    return util::MessageHanderGetUserInfoV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid), uids,
                                                             &reply);
  }
  int GetAliyunOssToken(int uid, int store_type, int store_id, uiadaptor::GetAliyunOssTokenRsp& reply) override {
    return util::MessageHanderGetAliyunOssTokenV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                   store_type, store_id, 0, &reply);
  }
  int SendMessage(int uid, int session_type, int msg_type, int touid, int session_id, const std::string& body,
                  uiadaptor::MsgDataRsp& reply) override {
    return util::MessageHanderMessageSendV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid), session_type,
                                                             msg_type, static_cast<uint32_t>(touid), session_id, body,
                                                             &reply);
  }
  // Sent without waiting for an answer, so there is no reply object. The seq belongs to the
  // notification being acknowledged and is cast to the unsigned form that the handler takes.
  int AcknowledgeMessage(int uid, int touid, int session_id, int msg_id, int is_readed, int seq) override {
    return util::MessageHanderMessageNotificationV1::AsyncSendMessage(
        filter_.get(), static_cast<uint32_t>(uid), static_cast<uint32_t>(touid), session_id, msg_id, is_readed,
        static_cast<uint32_t>(seq));
  }
  int AcknowledgeReadReport(int uid, int seq) override {
    return util::MessageHanderReportReadedMsgNotificationV1::AsyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                             static_cast<uint32_t>(seq));
  }
  int GetOrganization(int uid, const std::vector<int>& cids, int64_t update_time,
                      uiadaptor::GetOrganizationRsp& reply) override {
    return util::MessageHanderGetOrganizationV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid), cids,
                                                                 update_time, &reply);
  }
  // The two lists change places on the way: this method takes cids before uids, the handler takes
  // uids before cids. Both have the same type, so putting them back in the same order would
  // compile and send the ids in the wrong roles.
  int GetUserStatus(int uid, const std::vector<int>& cids, const std::vector<int>& uids, int64_t timestamp,
                    uiadaptor::GetUserStatusRsp& reply) override {
    return util::MessageHanderGetClientStatusReqV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid), uids,
                                                                    cids, timestamp, &reply);
  }
  int ReportUserStatus(int uid, int status, uiadaptor::ChgClientStatusRsp& reply) override {
    return util::MessageHanderChgClientStatusReqV1::SyncSendMessage(filter_.get(), static_cast<uint32_t>(uid),
                                                                    status, &reply);
  }
  int GetVerifyCode(const std::string& mobile, bool check_mobile, uiadaptor::MessageResponseBase& reply) override {
    return util::MessageHanderGetVeriCodeReqV1::SyncSendMessage(&reply, mobile, filter_.get(), check_mobile);
  }
  int CheckVerifyCode(const std::string& mobile, const std::string& code, int kind,
                      uiadaptor::VerifyCodeRsp& reply) override {
    return util::MessageHanderCheckVerifyCodeReqV1::SyncSendMessage(&reply, mobile, code, filter_.get(), kind);
  }

  // Without a session the result is false and the list stays untouched.
  bool GetLocalHostIpList(std::vector<uiadaptor::HostAddressData>& list) override {
    std::shared_ptr<util::ChatMsgSession> session = filter_->GetSession();
    return session && session->GetLocalHostIpList(&list);
  }
  // Sends the offer and takes the other side's verdict in reply. The answer to an offer that came
  // in from a peer goes through AnswerRelayedOffer, which uses the same handler class.
  int P2pDirectSendFile(int uid, int touid, const std::vector<uiadaptor::HostAddressData>& addresses,
                        int64_t file_size, int block_size, int64_t block_count, uiadaptor::P2pDirectSendFileRsp& reply,
                        const std::string& file_url, const std::string& original_file_name,
                        const std::string& md5) override {
    return util::MessageHanderP2pDirectSendFileNotificationV1::SyncSendTransferMessage(
        *filter_, uid, touid, addresses, file_size, block_size, block_count, &reply, file_url, original_file_name,
        md5);
  }
  int P2pDirectFinishFileTransferThroughServerAgent(int uid, int touid, int requestor, int result_code,
                                                    uiadaptor::P2pDirectFinishFileTransferRsp& reply,
                                                    const std::string& file_url,
                                                    const std::string& result_text) override {
    return util::MessageHanderP2pDirectFinishFileTransferV1::SyncSendTransferMessage(
        *filter_, uid, touid, requestor, result_code, &reply, file_url, result_text);
  }
  // Takes the same values as the method above but has no reply object, so the caller learns the
  // result of the sending and not the server's answer.
  int AsyncP2pDirectFinishFileTransferThroughServerAgent(int uid, int touid, int requestor, int result_code,
                                                         const std::string& file_url,
                                                         const std::string& result_text) override {
    return util::MessageHanderP2pDirectFinishFileTransferV1::AsyncSendTransferMessage(
        *filter_, uid, touid, requestor, result_code, file_url, result_text);
  }
  // The seq is that of the relayed offer, so that the verdict can be matched to it; a new number
  // would break that link.
  int AnswerRelayedOffer(int uid, int touid, uint32_t seq, const uiadaptor::P2pDirectSendFileRsp& verdict) override {
    return util::MessageHanderP2pDirectSendFileNotificationV1::AsyncSendTransferMessage(*filter_, uid, touid, seq,
                                                                                      verdict);
  }
  int AnswerRelayedFinish(int uid, int touid, uint32_t seq,
                          const uiadaptor::P2pDirectFinishFileTransferRsp& answer) override {
    return util::MessageHanderP2pDirectFinishFileTransferNotificationV1::AsyncSendTransferMessage(*filter_, uid,
                                                                                                 touid, seq, answer);
  }

 private:
  // The 31 handlers of the chat-server connection, on the first connection.
  void RegisterHandlersOnce() {
    // call_once lets two threads connect at the same time without registering twice: the second
    // waits until the first has finished. If registration throws, the flag stays unset and the
    // next connect tries again.
    std::call_once(registered_, [this] { handlers_ = util::RegisterMainConnectionHandlers(*filter_, owner_); });
  }

  // Not owned and never deleted here. Registration reads it on the first connect, and the filter
  // is built with it, so it has to outlive this link.
  ChatMessageRoutines* owner_;
  std::shared_ptr<util::ChatMsgFilter> filter_;
  std::once_flag registered_;
  // Filled once by RegisterHandlersOnce and kept until the link is destroyed. Being declared after
  // filter_, it is destroyed before it.
  std::vector<util::MessageHanderPtr> handlers_;
};

// Runs one-off requests, each on its own connection. Cancelling is final: cancelled_ is never set
// back, so later requests on the same object return at once with util::kNoReply, and a caller that
// wants to go on needs a new object.
class ProtocolShortLinks : public ShortLinks {
 public:
  explicit ProtocolShortLinks(const ConnectionTimings& timings) : scale_(ScaleOf(timings)) {}
  int GetServerList(const std::string& host, const std::string& port, uiadaptor::GetServerListRsp& reply) override {
    // The handler object given to the connection and the static send function are of the same
    // class, so the connection can handle the reply to this request. The lambda may hold reply by
    // reference because RunCancellable calls it before returning and does not store it.
    return RunCancellable(std::make_shared<util::MessageHanderGetSessionServerListV1>(), host, port,
                          [&reply](util::ChatMsgFilter* filter) {
                            return util::MessageHanderGetSessionServerListV1::SyncSendMessage(filter, &reply);
                          });
  }
  int CheckUpgrade(const std::string& host, const std::string& port, int uid, int version, int client_cid,
                   int user_cid, const std::string& version_name, const std::string& os_version,
                   uiadaptor::CheckUpgradeRsp& reply) override {
    return RunCancellable(std::make_shared<util::MessageHanderUpgradeV1>(), host, port,
                          [&](util::ChatMsgFilter* filter) {
                            return util::MessageHanderUpgradeV1::SyncSendMessage(
                                filter, static_cast<uint32_t>(uid), version, client_cid, user_cid, &reply,
                                version_name, os_version);
                          });
  }

  // May be called from another thread while a request runs. The flag and the copy of live_ are
  // taken under one lock; Stop runs after the lock is released, because the request's thread needs
  // the same mutex to finish. The copied shared_ptr keeps the connection alive even if that thread
  // resets live_ in between. With no live connection the flag alone does the work.
  void Cancel() override {
    std::shared_ptr<util::ShortConnection> live;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      cancelled_ = true;
      live = live_;
    }
    // Stopping the filter ends a connect or a request waiting for its reply.
    if (live) live->Filter()->Stop();
  }

 private:
  // One request on a fresh short connection that Cancel can end. A cancel
  // that comes at any point gives -997, also when the connect or request
  // failed because of it.
  int RunCancellable(util::MessageHanderPtr handler, const std::string& host, const std::string& port,
                     const std::function<int(util::ChatMsgFilter*)>& request) {
    // Built before the lock is taken, so the mutex is not held during construction.
    auto link = std::make_shared<util::ShortConnection>(std::move(handler), scale_);
    {
      // Checking the flag and publishing the connection under one lock leaves no gap: a Cancel
      // before this point is seen here, and a later one finds the connection in live_. As live_
      // has room for one connection, requests on the same object should follow one another.
      std::lock_guard<std::mutex> hold(mutex_);
      if (cancelled_) return util::kNoReply;
      live_ = link;
    }
    // Stays the result when Connect fails. A cancel may also be what made it fail, and the last
    // block sorts that out.
    int result = util::kShortConnectionFailed;
    // Asks for the flag once more after connecting, so that a cancel during the connect does not
    // still send the request.
    if (link->Connect(host, port) && !Cancelled()) result = request(link->Filter());
    {
      // The slot is cleared so that a later Cancel does not stop a finished connection. A cancel
      // that came before this lock wins even over a request that succeeded, so the reply may
      // already be filled when util::kNoReply is returned.
      std::lock_guard<std::mutex> hold(mutex_);
      live_.reset();
      if (cancelled_) result = util::kNoReply;
    }
    return result;
  }

  // Takes the lock itself, so it must not be called while mutex_ is held: std::mutex cannot be
  // locked twice by one thread.
  bool Cancelled() {
    std::lock_guard<std::mutex> hold(mutex_);
    return cancelled_;
  }

  // Set once in the constructor and only read afterwards, so it needs no lock.
  double scale_;
  std::mutex mutex_;  // a leaf
  bool cancelled_ = false;                        // guarded by mutex_
  std::shared_ptr<util::ShortConnection> live_;  // guarded by mutex_
};

}  // namespace

// Each call to a lambda makes a new link that belongs to the caller. The owner pointer is passed
// through unchecked.
LinkFactory ProtocolLinkFactory() {
  LinkFactory f;
  f.main = [](ChatMessageRoutines* owner, const ConnectionTimings& timings) -> std::unique_ptr<MainLink> {
    return std::make_unique<ProtocolMainLink>(owner, timings);
  };
  f.short_links = [](const ConnectionTimings& timings) -> std::unique_ptr<ShortLinks> {
    return std::make_unique<ProtocolShortLinks>(timings);
  };
  return f;
}

}  // namespace bussiness

// The request wrappers of sessions, messages, short user records and
// object-store tokens: a trace line before and after, the protocol's result
// folded into -996.
#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "records/message_content_codec.h"

namespace bussiness {

namespace {

// Most wrappers below return this for a missing main link (-997 inside) and for a protocol error
// alike; SendMessageToSession and the two acknowledgements let the inner code through.
constexpr int kProtocolFailure = -996;
// The one file type for which GetAliyunOssToken asks for store type 2.
constexpr int kFileServerFileType = 6;

}  // namespace

// Creates the session on the server, then loads it through the cache and shows it in the UI. An
// empty member list gives -995 before the link is touched. The loading is an extra: if it fails,
// the result is still 0, because the session exists on the server.
int ChatMessageRoutines::CreateSession(int uid, const std::vector<int>& members, uiadaptor::SessionCreateRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::CreateSession";
  if (members.empty()) return -995;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get CreateSession", kFun);
  std::shared_ptr<MainLink> link = Link();
  // The session type follows from the length of the list as given: {7} asks for type 1, {7, 8} for
  // type 2. Duplicates are not removed, so {7, 7} also counts as two.
  const int result = link ? link->CreateSession(uid, members.size() == 1 ? 1 : 2, members, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : CreateSession on rcode:%d", kFun, reply.m_rcode);
  // A refusal names no session: nothing is loaded and the UI gets no empty session.
  if (reply.session_id > 0 && m_ptr_cache) {
    uiadaptor::SessionData session;
    // The UI is told only about a session that was really loaded, and only if the background
    // helper is there.
    if (m_ptr_cache->GetOrLoadSessionForMessage(uid, reply.session_id, false, session, false) &&
        m_ptr_background_thread_util) {
      std::vector<uiadaptor::SessionData> list{session};
      m_ptr_background_thread_util->SendSessionDataListUpdateMessageToUI(list);
    }
  }
  return 0;
}

// Only fetches: the reply goes to the caller and the cache is not changed.
int ChatMessageRoutines::GetSessionInfo(int uid, int session_id, uiadaptor::GetSessionInfoRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetSessionInfo";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get GetSessionInfo", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->GetSessionInfo(uid, session_id, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : GetSessionInfoV1 on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// Asks for the sessions since the stamp in the signed-in user's record. The stamp is read but not
// moved here, so repeating the call asks from the same point until other code stores a newer one.
int ChatMessageRoutines::GetLatestSessionListFromNet(int uid, uiadaptor::GetLatestSessionMsgRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetLatestSessionListFromNet";
  // Without a cache the stamp is 0.
  const int64_t time_stamp = m_ptr_cache ? m_ptr_cache->GetCurrentLogonUser().last_get_session_list_time_stamp : 0;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get GetLatestSessionListFromNet timestamp:%s", kFun,
                std::to_string(time_stamp).c_str());
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->GetLatestSessionList(uid, time_stamp, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s : GetLatestSessionListFromNet on rcode:%d,rsp.m_session_msg_list.size = %d,"
                "rsp.m_unreaded_msg_list.size = %d",
                kFun, reply.m_rcode, static_cast<int>(reply.m_session_msg_list.size()),
                static_cast<int>(reply.m_unreaded_msg_list.size()));
  return 0;
}

// Hands first_msg_id and count to the main link unchecked, so their ranges are up to the caller.
int ChatMessageRoutines::GetMsgDataListByRefMsgId(int uid, int session_id, int first_msg_id, int count,
                                                  int session_type, uiadaptor::GetSessionMsgListRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetMsgDataListByRefMsgId";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get GetMsgDataListByRefMsgId", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->GetSessionMsgList(uid, session_id, first_msg_id, count, session_type, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : GetMsgDataListByRefMsgId on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

int ChatMessageRoutines::ReportReadedMessage(int uid, int session_id, int msg_id,
                                             uiadaptor::ReportReadedMsgRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::ReportReadedMessage";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get ReportReadedMessage uid : %d session_id : %d msg_id : %d", kFun, uid,
                session_id, msg_id);
  std::shared_ptr<MainLink> link = Link();
  // The 0 fills the argument in which RemoveSessionHistoryMessage passes its start id; both
  // methods share this one request.
  const int result = link ? link->ReportReadedMessage(uid, session_id, msg_id, 0, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : ReportReadedMessage on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// The records end up in the reply only; storing them is left to the caller.
int ChatMessageRoutines::GetUserShortInfo(int uid, const std::vector<int>& uids,
                                          uiadaptor::GetUserShortInfoRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetUserShortInfo";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get GetUserShortInfo", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->GetUserShortInfo(uid, uids, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : GetUserShortInfo on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

int ChatMessageRoutines::ChangeSessionMember(int uid, int session_id, int change_type, std::vector<int> members,
                                             uiadaptor::SessionMemberChgRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::ChangeSessionMember";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get ChangeSessionMember", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->ChangeSessionMember(uid, session_id, change_type, members, reply) : -997;
  // Logged before the result is tested, so after a failed request the rcode shown is just what the
  // reply object held. ChangeSessionName and ChangeSessionProperty log in the same way.
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :SessionMemberChangeV1 on rcode:%d", kFun, reply.m_rcode);
  return result != 0 ? kProtocolFailure : 0;
}

// The cached session keeps its old name as far as this method goes; it only sends the request.
int ChatMessageRoutines::ChangeSessionName(int uid, int session_id, uiadaptor::SessionNameChgRsp& reply,
                                           const std::string& name) {
  static const char* kFun = "bussiness::ChatMessageRoutines::ChangeSessionName";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->ChangeSessionName(uid, session_id, name, reply) : -997;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on rcode:%d", kFun, reply.m_rcode);
  return result != 0 ? kProtocolFailure : 0;
}

// The reply is the plain base type, so the caller learns no more than the code and the text.
int ChatMessageRoutines::ChangeSessionProperty(int uid, int session_id, uint8_t pinned,
                                               uiadaptor::MessageResponseBase& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::ChangeSessionProperty";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->ChangeSessionProperty(uid, session_id, pinned, reply) : -997;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on rcode:%d", kFun, reply.m_rcode);
  return result != 0 ? kProtocolFailure : 0;
}

// Sent as a read report with the two ids the other way round: reporting message 50 as read passes
// (50, 0), while removing history with start id 50 passes (0, 50).
int ChatMessageRoutines::RemoveSessionHistoryMessage(int uid, int session_id, int start_msg_id,
                                                     uiadaptor::ReportReadedMsgRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::RemoveSessionHistoryMessage";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get RemoveSessionHistoryMessage", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->ReportReadedMessage(uid, session_id, 0, start_msg_id, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : RemoveSessionHistoryMessage on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// Sends the changed texts for uid. A phone or ext_phone that is set makes the whole update fail,
// including the other texts in it.
int ChatMessageRoutines::UpdateUserInfo(int uid, const ProfileTexts& texts, uiadaptor::UpdateUserInfoRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::UpdateUserInfo";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get UpdateUserInfo", kFun);
  // The request has no fields for them: refused before anything travels.
  if (texts.phone || texts.ext_phone) return kProtocolFailure;
  // The signed-in user's uid travels beside uid, the user whose record changes. It is 0 when there
  // is no cache.
  const int frame_uid = m_ptr_cache ? m_ptr_cache->GetCurrentLogonUser().uid : 0;
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->UpdateUserInfo(frame_uid, uid, texts, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : UpdateUserInfo on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

int ChatMessageRoutines::GetAliyunOssToken(int file_type, int uid, int store_id,
                                           uiadaptor::GetAliyunOssTokenRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetAliyunOssToken";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get GetAliyunOssToken", kFun);
  std::shared_ptr<MainLink> link = Link();
  // File type 6 asks for store type 2, another type such as 1 asks for store type 1.
  const int store_type = file_type == kFileServerFileType ? 2 : 1;
  const int result = link ? link->GetAliyunOssToken(uid, store_type, store_id, reply) : -997;
  if (result != 0) return kProtocolFailure;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : GetAliyunOssToken on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// Checks the session id, writes the contents into a body and sends it. Unlike most wrappers here
// it returns the link's own error code: -997 means there was no link, while -996 can come from the
// two checks before sending.
int ChatMessageRoutines::SendMessageToSession(int uid, const uiadaptor::MsgData& message,
                                              uiadaptor::MsgDataRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::SendMessageToSession";
  // A message needs a session that already exists on the server, so an id of 0 or below is
  // refused.
  if (message.session_id <= 0) return kProtocolFailure;
  std::string body;
  // Done before the link is fetched: contents that cannot be written send nothing at all.
  if (!::SerializeMessageContents(message.contents, body)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : the content of message %d/%d cannot be written", kFun, message.pre_msg_id,
                  message.pre_msg_unsent_seq);
    return kProtocolFailure;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to MessageSendV1", kFun);
  std::shared_ptr<MainLink> link = Link();
  // A receiver is named only in a session of type 1: with two_man_session_id 42, type 1 sends 42
  // and type 2 sends 0, leaving session_id to tell where the message goes.
  const int touid = message.session_type == 1 ? message.two_man_session_id : 0;
  const int result = link ? link->SendMessage(uid, message.session_type, message.msg_type, touid, message.session_id,
                                              body, reply)
                          : -997;
  if (result != 0) return result;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : MessageSendV1 on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// Returns the link's own code without folding it into -996. There is no reply to read, so this
// code is all the caller learns; is_readed travels as 1 or 0.
int ChatMessageRoutines::AcknowledgeMessage(int uid, int touid, int session_id, int msg_id, bool is_readed, int seq) {
  std::shared_ptr<MainLink> link = Link();
  return link ? link->AcknowledgeMessage(uid, touid, session_id, msg_id, is_readed ? 1 : 0, seq) : -997;
}

// Here too -997 tells the caller that there was no main link.
int ChatMessageRoutines::AcknowledgeReadReport(int uid, int seq) {
  std::shared_ptr<MainLink> link = Link();
  return link ? link->AcknowledgeReadReport(uid, seq) : -997;
}

}  // namespace bussiness

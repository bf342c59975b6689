// The adaptor's session, history and short-user operations: each forwards to
// the business layer and prepares what the UI side shows (summaries, names,
// ordering times, system texts and local file paths).
#include <algorithm>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "uiadaptor/ui_adaptor.h"

namespace uiadaptor {
namespace {

// Lives in the unnamed namespace, so the function of the same name in another source file does not
// clash with it at link time.
void Trace(const char* name) { WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' enter ", name); }

// The session_type value for which GetSessionInfoFromNet replaces the session name with the
// peer's.
constexpr int kTwoManSession = 1;

}  // namespace

int UIAdaptor::CreateSession(int uid, const std::vector<int>& member_uids, SessionCreateRsp& reply) {
  Trace("uiadaptor::UIAdaptor::CreateSession");
  if (!IsReady()) return kMissingParts;
  return m_ptr_chat_message_routines->CreateSession(uid, member_uids, reply);
}

int UIAdaptor::GetSessionInfoFromNet(int uid, int session_id, GetSessionInfoRsp& reply) {
  Trace("uiadaptor::UIAdaptor::GetSessionInfoFromNet");
  if (!IsReady()) return kMissingParts;
  const int result = m_ptr_chat_message_routines->GetSessionInfo(uid, session_id, reply);
  // Both levels must succeed: result is the outcome of the call, m_rcode the code inside the
  // reply. If either is non-zero the reply is returned as it came.
  if (result == 0 && reply.m_rcode == 0 && reply.session_type == kTwoManSession) {
    // A two-man session is shown under the other member's name.
    reply.session_name.clear();
    // The name has already been cleared, so a peer that is not found, or is absent from the user
    // data, leaves it empty instead of showing the name that came with the reply.
    const int peer = bussiness::CacheRoutines::GetPeerUidOfTwoManSession(uid, reply.member_id_list);
    CompanyUserData user;
    if (peer > 0 && GetUserInfoFromDB(peer, user)) reply.session_name = user.username;
  }
  return result;
}

bool UIAdaptor::SetActiveSession(int session_id) {
  Trace("uiadaptor::UIAdaptor::SetActiveSession");
  return IsReady() && m_ptr_background_thread_util->SetActiveSession(session_id);
}

bool UIAdaptor::RemoveActiveSession(int session_id) {
  Trace("uiadaptor::UIAdaptor::RemoveActiveSession");
  return IsReady() && m_ptr_cache->RemoveActiveSession(session_id);
}

bool UIAdaptor::SetActiveTwoManSession(int peer_uid) {
  Trace("uiadaptor::UIAdaptor::SetActiveTwoManSession");
  int session_id = 0;
  // Resolves the peer to a session id first. True means only that such a session was found; the
  // result of activating it is deliberately discarded.
  if (!IsReady() || !m_ptr_cache->FindTwoManSessionIdByUid(peer_uid, session_id)) return false;
  (void)m_ptr_background_thread_util->SetActiveSession(session_id);
  return true;
}

bool UIAdaptor::RemoveActiveTwoManSession(int peer_uid) {
  Trace("uiadaptor::UIAdaptor::RemoveActiveTwoManSession");
  int session_id = 0;
  // Mirrors the activation above: false when no two-man session is known for the peer, true once
  // one is found, even if it was not active.
  if (!IsReady() || !m_ptr_cache->FindTwoManSessionIdByUid(peer_uid, session_id)) return false;
  (void)m_ptr_cache->RemoveActiveSession(session_id);
  return true;
}

bool UIAdaptor::GetLatestSessionsFromDB(int uid, std::vector<SessionData>& sessions) {
  Trace("uiadaptor::UIAdaptor::GetLatestSessionsFromDB");
  if (!IsReady()) return false;
  const bool read = m_ptr_background_thread_util->GetLatestSessionsFromDB(uid, sessions);
  // Runs whatever read says, so entries present in the vector are prepared for display even when
  // false is returned.
  for (SessionData& session : sessions) {
    m_ptr_cache->FillSessionDisplayData(session);
    m_ptr_cache->FillSessionName(session, false);
    // The later of draft and last message decides the position: a draft at 500 and a message at
    // 300 give 500, while a draft time of 0 leaves 300. The list itself is not sorted here.
    session.sort_time = std::max(session.drafts_time_stamp, session.latest_message_date_time);
  }
  return read;
}

bool UIAdaptor::GetSessionInfoFromDB(int session_id, SessionData& session) {
  Trace("uiadaptor::UIAdaptor::GetSessionInfoFromDB");
  // Id 0 is refused without a lookup. Unlike the list above, this operation does not set
  // sort_time.
  if (!IsReady() || session_id == 0 || !m_ptr_cache->FindSessionById(session_id, session)) return false;
  m_ptr_cache->FillSessionDisplayData(session);
  m_ptr_cache->FillSessionName(session, false);
  return true;
}

int UIAdaptor::GetUserShortInfoFromDbAndNet(int uid, const std::vector<int>& uids, GetUserShortInfoRsp& reply) {
  Trace("uiadaptor::UIAdaptor::GetUserShortInfoFromDbAndNet");
  if (!IsReady()) return kMissingParts;
  return m_ptr_cache->GetUserShortInfoFromDbAndNet(uid, uids, reply);
}

void UIAdaptor::PostGetLatestSessionsFromNetRequest() {
  Trace("uiadaptor::UIAdaptor::PostGetLatestSessionsFromNetRequest");
  if (IsReady()) m_ptr_background_thread_util->PostSessionUpdateRequest();
}

// Does not check readiness itself, so callers must have passed IsReady first. System texts are
// filled for the whole page in one call, file paths message by message.
void UIAdaptor::FillHistoryPage(int uid, std::vector<MsgData>& messages) {
  if (messages.empty()) return;
  m_ptr_cache->FillSystemMessageTexts(messages);
  for (MsgData& message : messages) m_ptr_background_thread_util->FillLocalFilePath(uid, message);
}

int UIAdaptor::GetMsgDataListByRefMsgIdFromDBAndNet(int uid, int session_id, int two_man_session_id, int ref_msg_id,
                                                    int ref_unsent_seq, int count, GetSessionMsgListRsp& reply) {
  Trace("uiadaptor::UIAdaptor::GetMsgDataListByRefMsgIdFromDBAndNet");
  if (!IsReady()) return kMissingParts;
  const int result = m_ptr_background_thread_util->GetMsgDataListByRefMsgIdFromDBAndNet(
      uid, session_id, two_man_session_id, ref_msg_id, ref_unsent_seq, count, reply);
  // The page is completed only on result 0; on failure the messages stay as the business layer
  // left them.
  if (result == 0) FillHistoryPage(uid, reply.m_msg_list);
  return result;
}

bool UIAdaptor::GetMsgDataListByRefMsgIdFromDB(int uid, int session_id, int two_man_session_id, int ref_msg_id,
                                               int ref_unsent_seq, int count, std::vector<MsgData>& messages) {
  Trace("uiadaptor::UIAdaptor::GetMsgDataListByRefMsgIdFromDB");
  if (!IsReady()) return false;
  const bool read = m_ptr_cache->GetMsgDataListByRefMsgIdFromDB(uid, session_id, two_man_session_id, ref_msg_id,
                                                               ref_unsent_seq, count, messages);
  if (read) FillHistoryPage(uid, messages);
  return read;
}

bool UIAdaptor::IgnoreUnreadedSessions(std::vector<std::pair<int, int>>& sessions) {
  Trace("uiadaptor::UIAdaptor::IgnoreUnreadedSessions");
  if (!IsReady()) return false;
  if (!m_ptr_background_thread_util->IgnoreUnreadedSessions(sessions)) return false;
  // The message-post thread then reports the read positions to the server.
  auto request = std::make_shared<UpdateSessionUnreadedMsgRequest>();
  // Built only after the call above succeeded, so a failure posts nothing. Only the first of each
  // pair is sent: (12, 40) adds 12.
  for (const auto& entry : sessions) request->session_id_list.push_back(entry.first);
  m_ptr_background_thread_util->PostMessageRequest(request);
  return true;
}

}  // namespace uiadaptor

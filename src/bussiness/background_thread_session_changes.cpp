// The session operations that change a session on the server first and then
// bring the cache, the store and the UI side into line: members (leaving
// removes the session here), pinning and clearing the history.
#include <algorithm>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "store/database_util.h"

namespace bussiness {

namespace {

constexpr int kRemoveMembers = 2;
// The two codes by which the server says the session is over for this user. This one is also
// returned locally when no cached session can be found.
constexpr int kSessionGone = -2005;
constexpr int kNotAMember = -2021;

bool SessionNoLongerValid(int code) { return code == kSessionGone || code == kNotAMember; }

}  // namespace

// Drops a cached session here: cache, store (its messages too, also those kept
// under the peer before the session existed) and one deletion for the UI side.
void BackgroundThreadUtil::RemoveSessionLocally(const char* fun, int uid, uiadaptor::SessionData& session) {
  // The record is passed in because the cache can't supply the peer id once this has run. The
  // cache entry has to go before the report as well: the report drops records older than the
  // cached one.
  if (m_ptr_cache) m_ptr_cache->RemoveSessionFromCache(session.session_id);
  if (m_sptr_database_util &&
      !m_sptr_database_util->RemoveSessionAndMessageCache(uid, session.session_id, session.two_man_session_id)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : session %d not removed from the store", fun, session.session_id);
  }
  session.operation_type = util::OPERATION_TYPE_DELETE;
  std::vector<uiadaptor::SessionData> one{session};
  SendSessionDataListUpdateMessageToUI(one);
}

// Fills session_id in place from the peer. A non-zero id is accepted without a lookup, and a false
// return leaves the code for the caller to return in result. With both ids 0 that is -995, with an
// unknown peer kSessionGone.
bool BackgroundThreadUtil::ResolveSessionId(int& session_id, int peer_uid, int& result) {
  if (session_id != 0) return true;
  if (peer_uid == 0) {
    result = -995;
    return false;
  }
  if (!m_ptr_cache || !m_ptr_cache->FindTwoManSessionIdByUid(peer_uid, session_id)) {
    result = kSessionGone;
    return false;
  }
  return true;
}

int BackgroundThreadUtil::ChangeSessionMember(int uid, int session_id, int change_type, std::vector<int> members,
                                              uiadaptor::SessionMemberChgRsp& reply) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::ChangeSessionMember";
  if (!m_ptr_chat_message_routines) return -997;
  // Two results come back: the return value for a request that did not get through, and
  // reply.m_rcode for the server's own answer. A refusal therefore returns 0 with m_rcode set, and
  // callers must look at both.
  const int result = m_ptr_chat_message_routines->ChangeSessionMember(uid, session_id, change_type, members, reply);
  if (result != 0) return result;
  if (reply.m_rcode != 0) {
    // Leaving a session that is already over counts as done. For uid 7, members {7} and code -2021
    // the code is cleared and the local copy removed. With members {7, 8} the code goes back to
    // the caller and nothing changes here.
    const bool leaving_gone = change_type == kRemoveMembers && members.size() == 1 && members[0] == uid &&
                              SessionNoLongerValid(reply.m_rcode);
    if (!leaving_gone) return 0;
  }
  reply.m_rcode = 0;
  if (change_type != kRemoveMembers) return 0;
  // Removing other people keeps the session. It is dropped here only when the user is among those
  // removed.
  if (std::find(members.begin(), members.end(), uid) == members.end()) return 0;
  uiadaptor::SessionData session;
  if (!m_ptr_cache || !m_ptr_cache->FindSessionById(session_id, session)) return 0;
  // The active mark goes first, so the session is no longer treated as open while its record and
  // messages are being deleted.
  m_ptr_cache->RemoveActiveSession(session_id);
  RemoveSessionLocally(kFun, uid, session);
  return 0;
}

// The two unnamed arguments are ignored; pinned is the one property changed, and a null pointer is
// refused with -995 before the server is asked.
int BackgroundThreadUtil::ChangeSessionProperty(int uid, int session_id, int peer_uid, int, int,
                                                const uint8_t* pinned) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::ChangeSessionProperty";
  if (!pinned) return -995;
  int result = 0;
  if (!ResolveSessionId(session_id, peer_uid, result)) return result;
  if (!m_ptr_chat_message_routines) return -997;
  uiadaptor::MessageResponseBase reply;
  result = m_ptr_chat_message_routines->ChangeSessionProperty(uid, session_id, *pinned, reply);
  if (result != 0) return result;
  // Here the server's code becomes the return value, as there is no reply for the caller to
  // inspect.
  if (reply.m_rcode != 0) return reply.m_rcode;
  uiadaptor::SessionData session;
  // The server has taken the change by now, so a session that isn't cached still counts as
  // success.
  if (!m_ptr_cache || !m_ptr_cache->FindSessionById(session_id, session)) return 0;
  session.if_stay_on_top = *pinned;
  session.operation_type = util::OPERATION_TYPE_UPDATE;
  if (m_sptr_database_util &&
      m_sptr_database_util->UpdateSessionCache(uid, {session}) == util::CacheWriteResult::kFailed) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : session %d pinned flag not stored", kFun, session_id);
  }
  m_ptr_cache->UpdateSessionInCache(session_id, session);
  std::vector<uiadaptor::SessionData> one{session};
  SendSessionDataListUpdateMessageToUI(one);
  return 0;
}

int BackgroundThreadUtil::RemoveSessionHistoryMessage(int uid, int session_id, int peer_uid) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::RemoveSessionHistoryMessage";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s :   uid = %u, session_id = %u, two_man_session_id = %u ", kFun,
                static_cast<unsigned>(uid), static_cast<unsigned>(session_id), static_cast<unsigned>(peer_uid));
  int result = 0;
  if (!ResolveSessionId(session_id, peer_uid, result)) return result;
  uiadaptor::SessionData session;
  if (!m_ptr_cache || !m_ptr_cache->FindSessionById(session_id, session)) return kSessionGone;
  if (!m_ptr_chat_message_routines) return -997;
  uiadaptor::ReportReadedMsgRsp reply;
  // The cached last message id tells the server how far to clear, which is why an uncached session
  // is turned away before this request.
  result = m_ptr_chat_message_routines->RemoveSessionHistoryMessage(uid, session_id, session.last_message_id, reply);
  if (result != 0) return result;
  // If the server says the session is gone or the user is no member, there is nothing left to
  // clear there, and the local removal still goes ahead.
  if (reply.m_rcode != 0 && !SessionNoLongerValid(reply.m_rcode)) return reply.m_rcode;
  // The cached record's peer, not the caller's: given the session id the
  // caller's peer is 0, and messages kept under (0, peer) would come back.
  RemoveSessionLocally(kFun, uid, session);
  return 0;
}

}  // namespace bussiness

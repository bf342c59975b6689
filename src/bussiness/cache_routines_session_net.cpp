// Sessions that come from the server (lists of 1103 and single sessions of
// 1007) and the names generated from their members.
#include <algorithm>
#include <set>

#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "bussiness/fixed_texts.h"
#include "common/log_manager.h"
#include "records/search_string.h"
#include "store/database_util.h"

namespace bussiness {

namespace {

constexpr int kTwoManSession = 1;
constexpr int kMultiPersonSession = 2;
constexpr int kFreshSessionMessageType = 10;

}  // namespace

ChatMessageRoutines* CacheRoutines::Routines() {
  // Takes m_logon_mutex only to read the pointer; callers use it after the lock is released and
  // must handle null.
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  return m_ptr_chat_message_routines;
}

bool CacheRoutines::RefreshLatestSessionsFromNet(int uid, uiadaptor::GetLatestSessionMsgRsp& reply,
                                                 int64_t& time_stamp) {
  // Reset first, so an empty reply leaves the caller with 0 instead of an old time.
  time_stamp = 0;
  std::vector<uiadaptor::SessionData>& list = reply.m_session_msg_list;
  if (list.empty()) return false;
  // A set, so a person who is in many sessions is looked up once.
  std::set<int> members;
  for (const uiadaptor::SessionData& session : list) {
    if (session.session_type == kTwoManSession) {
      members.insert(GetPeerUidOfTwoManSession(uid, session.muti_persion_session_uid_list));
    } else if (session.session_type == kMultiPersonSession) {
      members.insert(session.muti_persion_session_uid_list.begin(), session.muti_persion_session_uid_list.end());
    }
  }
  std::vector<int> unknown;
  for (int member : members) {
    std::string name;
    if (member > 0 && !GetUserNameFromCache(member, name)) unknown.push_back(member);
  }
  // Fetches all unknown members in one request before the names are built; otherwise the loop
  // below could need a separate lookup for each of them. A failure is ignored because the fallback
  // name covers it.
  if (!unknown.empty()) {
    uiadaptor::GetUserShortInfoRsp users;
    (void)GetUserShortInfoFromDbAndNet(GetCurrentLogonUser().uid, unknown, users);
  }
  for (uiadaptor::SessionData& session : list) {
    if (session.session_type == kTwoManSession) {
      // Must come before the name is generated, which reads the peer id from here.
      session.two_man_session_id = GetPeerUidOfTwoManSession(uid, session.muti_persion_session_uid_list);
    }
    session.name_is_generated = session.name.empty();
    std::string generated;
    if (!GenerateSessionNameFromDbAndNet(session, generated)) FallbackSessionName(session, generated);
    // Goes into the backup name only; an empty name stays empty and is marked as generated.
    session.backup_session_name = generated;
  }
  return RefreshLatestSessionsCacheAndStoreToDB(uid, list, time_stamp);
}

void CacheRoutines::FallbackSessionName(const uiadaptor::SessionData& session, std::string& name) {
  // Always yields something usable where GenerateSessionName gives up: one unresolved member
  // becomes the friend text and the others keep their names. A two-man session without a peer, or
  // a session of another type, gets an empty name.
  name.clear();
  if (session.session_type == kTwoManSession) {
    if (session.two_man_session_id > 0 && !GetUserNameFromDBAndNet(session.two_man_session_id, name)) {
      name = texts::kFriend;
    }
  } else if (session.session_type == kMultiPersonSession) {
    for (size_t i = 0; i < session.muti_persion_session_uid_list.size(); ++i) {
      std::string member;
      if (!GetUserNameFromDBAndNet(session.muti_persion_session_uid_list[i], member)) member = texts::kFriend;
      if (i) name += texts::kListSeparator;
      name += member;
    }
  }
}

bool CacheRoutines::LoadSessionDataFromNet(int uid, int session_id, uiadaptor::SessionData& record) {
  ChatMessageRoutines* routines = Routines();
  if (!routines) return false;
  uiadaptor::GetSessionInfoRsp info;
  // Both the call's own result and the server's code must be 0. Until then the record is
  // untouched, so a failed load leaves the caller's data as it was.
  if (routines->GetSessionInfo(uid, session_id, info) != 0 || info.m_rcode != 0) return false;
  record.session_id = info.session_id;
  record.session_type = info.session_type;
  record.latest_message_time_text = info.update_time_text;
  record.last_message_id = info.current_msg_id;
  record.muti_persion_session_uid_list = info.member_id_list;
  record.version = info.session_version;
  record.two_man_session_creator_uid = info.master_id;
  record.two_man_session_acceptor_uid = info.peer_id;
  record.create_time = info.create_time;
  record.latest_message_date_time = info.update_time;
  record.message_type = kFreshSessionMessageType;
  record.name = info.session_name;
  record.if_stay_on_top = info.pinned ? 1 : 0;
  // Needs the type and the member list copied above.
  if (record.session_type == kTwoManSession) {
    record.two_man_session_id = GetPeerUidOfTwoManSession(uid, record.muti_persion_session_uid_list);
  }
  if (record.name.empty()) record.name_is_generated = true;
  std::string generated;
  if (!GenerateSessionNameFromDbAndNet(record, generated)) {
    if (record.session_type == kTwoManSession || record.session_type == kMultiPersonSession) record.name.clear();
    FallbackSessionName(record, generated);
  }
  record.backup_session_name = generated;
  return true;
}

bool CacheRoutines::GetOrLoadSessionForMessage(int uid, int session_id, bool refresh, uiadaptor::SessionData& out,
                                               bool own_uid_removed) {
  static const char* kFun = "bussiness::CacheRoutines::GetOrLoadSessionForMessage";
  uiadaptor::SessionData cached;
  bool is_cached = false;
  {
    std::lock_guard<std::mutex> hold(m_session_mutex);
    // Before the sessions are loaded, a miss would not mean the session is new, so nothing is
    // fetched.
    if (!m_sessions_loaded) return false;
    auto it = m_session_cache.find(session_id);
    if (it != m_session_cache.end()) {
      is_cached = true;
      // Done on the cached entry itself under the lock, and then copied, so both the cache and the
      // caller see the list without the own user.
      if (own_uid_removed) {
        std::vector<int>& members = it->second.muti_persion_session_uid_list;
        members.erase(std::remove(members.begin(), members.end(), uid), members.end());
      }
      cached = it->second;
    }
  }
  if (is_cached) {
    if (!own_uid_removed && refresh) {
      // The reply is written over the cached copy, so fields it does not carry keep their values.
      // The lock is not held during the network call.
      if (!LoadSessionDataFromNet(uid, session_id, cached)) return false;
      cached.operation_type = util::OPERATION_TYPE_UPDATE;
      // The cache takes the refreshed record only if the store did not refuse it, so the two stay
      // in step. The entry is looked up again because it may have been removed while the lock was
      // free.
      if (m_sptr_database_util &&
          m_sptr_database_util->UpdateSessionCache(uid, {cached}) != util::CacheWriteResult::kFailed) {
        std::lock_guard<std::mutex> hold(m_session_mutex);
        auto it = m_session_cache.find(session_id);
        if (it != m_session_cache.end()) it->second = cached;
      }
      // Hands out what the cache now holds; after a failed write that is the earlier entry, not
      // the refreshed one.
      FindSessionById(session_id, cached);
    }
    out = cached;
    out.operation_type = util::OPERATION_TYPE_UPDATE;
    return true;
  }
  // The own user has left a session that is not cached, so there is nothing to load.
  if (own_uid_removed) return false;
  uiadaptor::SessionData record;
  if (!LoadSessionDataFromNet(uid, session_id, record)) return false;
  if (record.session_type == kTwoManSession || record.session_type == kMultiPersonSession) {
    const std::vector<int>& members = record.muti_persion_session_uid_list;
    if (std::find(members.begin(), members.end(), uid) == members.end()) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s : session %d does not list the own user; refused", kFun, session_id);
      return false;
    }
  }
  // The peer id is the key of the two-man index, so a session without one could not be found by
  // its peer.
  if (record.session_type == kTwoManSession && record.two_man_session_id == 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : two-man session %d has no peer; refused", kFun, session_id);
    return false;
  }
  record.operation_type = util::OPERATION_TYPE_INSERT;
  // A failed write is only logged, and the session is still cached so that its message can be
  // shown.
  if (m_sptr_database_util &&
      m_sptr_database_util->UpdateSessionCache(uid, {record}) == util::CacheWriteResult::kFailed) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : new session %d not stored; the cache is ahead of the table", kFun,
                  session_id);
  }
  {
    std::lock_guard<std::mutex> hold(m_session_mutex);
    if (record.session_type == kTwoManSession) {
      // Index and cache change under one lock, so no reader of both sees half of the session.
      // emplace keeps an entry that another thread added during the network call.
      m_two_man_session_index.emplace(record.two_man_session_id, session_id);
    }
    m_session_cache.emplace(session_id, record);
  }
  out = record;
  return true;
}

// ---- names ----

bool CacheRoutines::GenerateSessionName(const uiadaptor::SessionData& session, std::string& name,
                                        bool (CacheRoutines::*name_of)(int, std::string&)) {
  if (session.session_type == kTwoManSession) {
    // Succeeds with the name left as it was, as it does for types other than the two known ones;
    // callers therefore pass in an empty string.
    if (session.two_man_session_id <= 0) return true;
    return (this->*name_of)(session.two_man_session_id, name);
  }
  if (session.session_type != kMultiPersonSession) return true;
  name.clear();
  for (size_t i = 0; i < session.muti_persion_session_uid_list.size(); ++i) {
    std::string member;
    // One unresolved member fails the whole name and can leave a partial one behind, so on false
    // the callers replace it with a fallback or the backup name.
    if (!(this->*name_of)(session.muti_persion_session_uid_list[i], member)) return false;
    if (i) name += texts::kListSeparator;
    name += member;
  }
  return true;
}

bool CacheRoutines::GenerateSessionNameFromDbAndNet(const uiadaptor::SessionData& session, std::string& name) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : session_id = %d", "bussiness::CacheRoutines::GenerateSessionNameFromDbAndNet",
                session.session_id);
  return GenerateSessionName(session, name, &CacheRoutines::GetUserNameFromDBAndNet);
}

bool CacheRoutines::GenerateSessionNameFromDb(const uiadaptor::SessionData& session, std::string& name) {
  // Uses names already in the cache only, so it does not wait for the network.
  return GenerateSessionName(session, name, &CacheRoutines::GetUserNameFromCache);
}

bool CacheRoutines::FillSessionName(uiadaptor::SessionData& record, bool from_net) {
  std::string generated;
  if (from_net) {
    if (GenerateSessionNameFromDbAndNet(record, generated)) {
      // Writes only when the name changed, so that filling the same session again does not cost a
      // store write.
      if (generated != record.backup_session_name) {
        (void)UpdateSessionBackupName(record.session_id, generated);
        record.backup_session_name = generated;
      }
    } else {
      // Replaces whatever partial name the failed attempt left with the last one that was saved.
      generated = record.backup_session_name;
    }
  } else if (!GenerateSessionNameFromDb(record, generated)) {
    generated = record.backup_session_name;
  }
  // Only an empty name is filled in; a name that was set stays in place, and the generated one is
  // kept beside it in generated_name.
  if (record.name.empty()) {
    record.name_is_generated = true;
    record.name = generated;
  } else {
    record.name_is_generated = false;
  }
  record.generated_name = generated;
  // Built last, because it is made from the record whose names were set just above.
  record.search_string = util::BuildSessionSearchString(record);
  return true;
}

bool CacheRoutines::UpdateSessionBackupName(int session_id, const std::string& name) {
  uiadaptor::SessionData record;
  if (!FindSessionById(session_id, record)) return false;
  record.backup_session_name = name;
  (void)UpdateSessionInCache(session_id, record);
  record.operation_type = util::OPERATION_TYPE_UPDATE;
  // A failed write is logged but still returns true, since the cached session was found; false
  // means only that the session is unknown.
  if (m_sptr_database_util &&
      m_sptr_database_util->UpdateSessionCache(GetCurrentLogonUser().uid, {record}) ==
          util::CacheWriteResult::kFailed) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : backup name of session %d not stored",
                  "bussiness::CacheRoutines::UpdateSessionBackupName", session_id);
  }
  return true;
}

}  // namespace bussiness

// The session cache: look-ups, the merges of session lists from the store and
// from the server, messages applied to their sessions, the active set and the
// one-to-one peers.
#include <algorithm>

#include "bussiness/cache_routines.h"
#include "common/log_manager.h"
#include "records/message_content_codec.h"
#include "store/database_util.h"

namespace bussiness {

namespace {

// Keeps session records in memory by session id, next to an index from peer uid to session id for
// two-man sessions; one mutex guards both, and a second one guards the active set. Lists from the
// store replace a cached record only by a higher last message id, while lists from the server also
// compare times, keep local reading state and drafts, and go on to the table. A message changes
// its cached session first and the table row after that. The session mutex is not recursive, so
// the helper that merges call under it takes no lock itself.
constexpr int kTwoManSession = 1;

// The cache's reference to a session's row for the store: the record as an update.
std::vector<uiadaptor::SessionData> AsUpdate(uiadaptor::SessionData record) {
  record.operation_type = util::OPERATION_TYPE_UPDATE;
  return {std::move(record)};
}

}  // namespace

// ---- look-ups ----

bool CacheRoutines::FindSessionById(int session_id, uiadaptor::SessionData& out) {
  // The record is copied out under the lock, so the caller can read it later without holding
  // anything. On false, out is left as it was.
  std::lock_guard<std::mutex> hold(m_session_mutex);
  auto it = m_session_cache.find(session_id);
  if (it == m_session_cache.end()) return false;
  out = it->second;
  return true;
}

// A known session is overwritten whole and the peer index stays as it is. A new two-man session
// needs a non-zero peer uid, or it is refused before anything is inserted.
bool CacheRoutines::UpdateSessionInCache(int session_id, const uiadaptor::SessionData& record) {
  std::lock_guard<std::mutex> hold(m_session_mutex);
  auto it = m_session_cache.find(session_id);
  if (it != m_session_cache.end()) {
    it->second = record;
    return true;
  }
  if (record.session_type == kTwoManSession) {
    if (record.two_man_session_id == 0) return false;
    // emplace keeps an entry that is already there: if peer 9 maps to session 4, adding session 6
    // with peer 9 leaves 9 -> 4.
    m_two_man_session_index.emplace(record.two_man_session_id, session_id);
  }
  m_session_cache.emplace(session_id, record);
  return true;
}

// Runs the callback on a copy and writes it back only when the callback returns true, so a refused
// change leaves no half-edited record. The callback runs with the session mutex held and must not
// call a method here that takes it, or the thread would block on itself.
bool CacheRoutines::ChangeSessionInCache(int session_id, const std::function<bool(uiadaptor::SessionData&)>& change,
                                         uiadaptor::SessionData* after) {
  std::lock_guard<std::mutex> hold(m_session_mutex);
  auto it = m_session_cache.find(session_id);
  if (it == m_session_cache.end()) return false;
  uiadaptor::SessionData changed = it->second;
  if (change(changed)) it->second = changed;
  // Filled after a refused change too, with the record as it stands in the cache.
  if (after) *after = it->second;
  return true;
}

void CacheRoutines::RemoveSessionFromCache(int session_id) {
  std::lock_guard<std::mutex> hold(m_session_mutex);
  auto it = m_session_cache.find(session_id);
  if (it == m_session_cache.end()) return;
  if (it->second.session_type == kTwoManSession && it->second.two_man_session_id != 0) {
    auto entry = m_two_man_session_index.find(it->second.two_man_session_id);
    // The index entry goes only if it names this session. Two sessions can share a peer, and the
    // entry then belongs to one of them; erasing it for the other would make that session
    // unreachable by peer.
    if (entry != m_two_man_session_index.end() && entry->second == session_id) m_two_man_session_index.erase(entry);
  }
  m_session_cache.erase(it);
}

// Answers from the index alone; session_id keeps its old value when the peer is unknown.
bool CacheRoutines::FindTwoManSessionIdByUid(int peer_uid, int& session_id) {
  std::lock_guard<std::mutex> hold(m_session_mutex);
  auto it = m_two_man_session_index.find(peer_uid);
  if (it == m_two_man_session_index.end()) return false;
  session_id = it->second;
  return true;
}

bool CacheRoutines::IsLatestSessionsCacheLoaded() {
  std::lock_guard<std::mutex> hold(m_session_mutex);
  return m_sessions_loaded;
}

// Returns copies taken under one lock, so the list is a consistent snapshot that later merges do
// not change.
std::vector<uiadaptor::SessionData> CacheRoutines::GetCachedSessions() {
  std::lock_guard<std::mutex> hold(m_session_mutex);
  std::vector<uiadaptor::SessionData> out;
  out.reserve(m_session_cache.size());
  for (const auto& entry : m_session_cache) out.push_back(entry.second);
  return out;
}

// ---- peers ----

int CacheRoutines::GetPeerUidOfTwoManSession(int uid, const std::vector<int>& members) {
  // Picks the first member that is not uid. For uid 7, {7, 9} gives 9, and {7} gives 7, a session
  // with oneself. A member of zero or less ends the search: {7, 0} gives 7, but {0, 9} gives 0,
  // which callers take as no peer. An empty list gives 0 as well.
  bool skipped_own = false;
  for (int member : members) {
    if (member == uid) {
      skipped_own = true;
      continue;
    }
    if (member > 0) return member;
    return skipped_own ? uid : 0;
  }
  return members.empty() ? 0 : uid;
}

// The caller must hold the session mutex, since the index is written here without locking. Sets
// the record's peer uid from its member list and enters it in the index; other session types pass
// untouched. With overwrite_index the record takes the peer over from whichever session had it,
// otherwise the first session keeps it.
bool CacheRoutines::AdmitTwoManRecordLocked(int uid, uiadaptor::SessionData& record, bool overwrite_index) {
  if (record.session_type != kTwoManSession) return true;
  record.two_man_session_id = GetPeerUidOfTwoManSession(uid, record.muti_persion_session_uid_list);
  if (record.two_man_session_id == 0) {
    // Such a record would stop every later merge at it; it is never cached.
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : two-man session %d has no peer in its member list; skipped",
                  "bussiness::CacheRoutines::AdmitTwoManRecord", record.session_id);
    return false;
  }
  if (overwrite_index) {
    m_two_man_session_index[record.two_man_session_id] = record.session_id;
  } else {
    m_two_man_session_index.emplace(record.two_man_session_id, record.session_id);
  }
  return true;
}

// ---- loading and merging lists ----

bool CacheRoutines::GetLatestSessionsFromDB(int uid, std::vector<uiadaptor::SessionData>& list) {
  static const char* kFun = "bussiness::CacheRoutines::GetLatestSessionsFromDB";
  // A failed read returns before the merge, so the loaded flag is not set by it.
  if (!m_sptr_database_util || !m_sptr_database_util->GetSessionCache(uid, {}, &list)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : session table not read", kFun);
    return false;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : session_list.size = %u", kFun, static_cast<unsigned>(list.size()));
  return RefreshLatestSessionsCache(uid, list);
}

// Merges rows read from the table, so nothing is written back. On return the list holds the
// admitted records, each marked as an insert or an update depending on whether the cache knew the
// session.
bool CacheRoutines::RefreshLatestSessionsCache(int uid, std::vector<uiadaptor::SessionData>& list) {
  std::lock_guard<std::mutex> hold(m_session_mutex);
  // Set even for an empty list: a user without sessions counts as loaded.
  m_sessions_loaded = true;
  std::vector<uiadaptor::SessionData> kept;
  kept.reserve(list.size());
  for (uiadaptor::SessionData& record : list) {
    auto it = m_session_cache.find(record.session_id);
    if (it != m_session_cache.end()) {
      record.operation_type = util::OPERATION_TYPE_UPDATE;
      // Strictly lower, so on equal ids the cached record wins. With 40 cached, a row with 41
      // replaces it and one with 40 or 39 does not, though that row still stays in the list.
      if (it->second.last_message_id < record.last_message_id) {
        if (!AdmitTwoManRecordLocked(uid, record, true)) continue;
        it->second = record;
      }
    } else {
      record.operation_type = util::OPERATION_TYPE_INSERT;
      if (!AdmitTwoManRecordLocked(uid, record, false)) continue;
      m_session_cache.emplace(record.session_id, record);
    }
    kept.push_back(std::move(record));
  }
  list.swap(kept);
  return true;
}

// Merges a server list and stores what was taken. time_stamp is the newest message time seen, and
// stays 0 for an empty list or a failed write, so a caller must not treat 0 as a new position. The
// session mutex is held through the table write, which keeps cache and rows in the same order
// across threads.
bool CacheRoutines::RefreshLatestSessionsCacheAndStoreToDB(int uid, std::vector<uiadaptor::SessionData>& list,
                                                           int64_t& time_stamp) {
  static const char* kFun = "bussiness::CacheRoutines::RefreshLatestSessionsCacheAndStoreToDB";
  time_stamp = 0;
  if (list.empty()) return true;
  std::lock_guard<std::mutex> hold(m_session_mutex);
  int64_t newest = 0;
  std::vector<uiadaptor::SessionData> taken;
  taken.reserve(list.size());
  for (uiadaptor::SessionData& record : list) {
    if (record.session_type == kTwoManSession &&
        GetPeerUidOfTwoManSession(uid, record.muti_persion_session_uid_list) == 0) {
      AdmitTwoManRecordLocked(uid, record, false);  // logs the skip
      continue;
    }
    // Counted before the comparison with the cache, so records that turn out older still move the
    // time forward; records without a peer were left out above.
    newest = std::max(newest, record.latest_message_date_time);
    auto it = m_session_cache.find(record.session_id);
    if (it == m_session_cache.end()) {
      record.operation_type = util::OPERATION_TYPE_INSERT;
      // The result can be ignored, because a record without a peer never gets this far.
      AdmitTwoManRecordLocked(uid, record, false);
      // The cache gets its copy before the record is moved into taken; the reverse order would
      // cache an emptied record.
      m_session_cache.emplace(record.session_id, record);
      taken.push_back(std::move(record));
      continue;
    }
    uiadaptor::SessionData& cached = it->second;
    record.operation_type = util::OPERATION_TYPE_UPDATE;
    // The message id decides and the time breaks a tie. With id 40 at time 1000 cached, (41, 500)
    // and (40, 1000) are taken and (40, 999) is not. Accepting equality also lets the same list be
    // merged and written again after a failed write.
    const bool newer = record.last_message_id > cached.last_message_id ||
                       (record.last_message_id == cached.last_message_id &&
                        record.latest_message_date_time >= cached.latest_message_date_time);
    if (!newer) continue;  // an older server record: not stored, its time counted
    WriteLevelLog(LOG_LEVEL_DEBUG,
                  "%s : session_id = %d, last_message_id %d -> %d, time %lld -> %lld, read %d/%d -> %d, "
                  "unread %d -> %d",
                  kFun, record.session_id, cached.last_message_id, record.last_message_id,
                  static_cast<long long>(cached.latest_message_date_time),
                  static_cast<long long>(record.latest_message_date_time), cached.last_read_message_id,
                  cached.local_last_read_message_id, record.last_read_message_id, cached.unread_message_count,
                  record.unread_message_count);
    // Past the test above, this first condition holds only for equal ids. Example: both at message
    // 50, read here up to 48 with 2 unread, while the server says 45 and 5; the record then keeps
    // 2 unread and position 48.
    if (cached.last_message_id >= record.last_message_id &&
        (cached.local_last_read_message_id >= record.last_read_message_id ||
         cached.last_read_message_id >= record.last_read_message_id)) {
      // Read further here than the server knows: keep this machine's count and position.
      record.unread_message_count = cached.unread_message_count;
      record.last_read_message_id =
          cached.local_last_read_message_id >= 1 ? cached.local_last_read_message_id : cached.last_read_message_id;
    }
    // The whole cached record is replaced below, so a draft has to be carried over here or it
    // would be lost.
    if (cached.drafts_time_stamp != 0) {
      record.draft_content_text = cached.draft_content_text;
      record.drafts_time_stamp = cached.drafts_time_stamp;
    }
    AdmitTwoManRecordLocked(uid, record, true);
    cached = record;
    taken.push_back(std::move(record));
  }
  list.swap(taken);
  // Nothing to write, yet the time still advances, since the cache is already at least as new as
  // these records.
  if (list.empty()) {
    time_stamp = newest;
    return true;
  }
  // A missing store counts as a failed write.
  const util::CacheWriteResult written =
      m_sptr_database_util ? m_sptr_database_util->UpdateSessionCache(uid, list) : util::CacheWriteResult::kFailed;
  if (written == util::CacheWriteResult::kFailed) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : %u sessions not stored; the list time stamp stays", kFun,
                  static_cast<unsigned>(list.size()));
    return false;
  }
  time_stamp = newest;
  return true;
}

// ---- messages and sessions ----

void CacheRoutines::ApplyMessageToSession(int uid, uiadaptor::SessionData& record, bool read,
                                          const uiadaptor::MsgData& message) {
  // Works on the record it is given, without locking; the caller holds the mutex if the record
  // lives in the cache.
  record.operation_type = util::OPERATION_TYPE_UPDATE;
  record.message_type = message.msg_type;
  SerializeMessageContents(message.contents, record.latest_message_text);
  record.latest_message_time_text = message.msg_time_text;
  record.latest_message_date_time = message.msg_update_time;
  // Only a stored message from someone else, past the local read position, touches the counters.
  // With position 20 and 1 unread, message 21 gives 2 unread, or 0 unread and position 21 when
  // read is set; message 20 changes neither.
  if (message.msg_from_uid != uid && message.msg_unsent_seq <= 0 &&
      message.msg_id > record.local_last_read_message_id) {
    if (read) {
      record.unread_message_count = 0;
      record.local_last_read_message_id = message.msg_id;
      record.last_read_message_id = message.msg_id;
    } else {
      ++record.unread_message_count;
    }
  }
  record.last_message_id = message.msg_id;
  record.last_message_from_uid = message.msg_from_uid;
  // The text was serialised into the record above, so this must come after it. An empty text keeps
  // the old name.
  if (message.msg_type == uiadaptor::MSG_TYPE_SESSION_RENAMED && !record.latest_message_text.empty()) {
    record.name = record.latest_message_text;
  }
}

// With store set, the message goes to its own table first and the session changes only if it was
// stored; any other result ends here, and just a failure is logged. out is the session after the
// change.
bool CacheRoutines::UpdateSessionByMessageData(int uid, uiadaptor::MsgData& message, uiadaptor::SessionData& out,
                                               bool read, bool store, bool force) {
  static const char* kFun = "bussiness::CacheRoutines::UpdateSessionByMessageData";
  if (store) {
    std::vector<uiadaptor::MsgData> list{message};
    const util::CacheWriteResult stored = StoreMessageDataList(uid, list);
    if (stored != util::CacheWriteResult::kStored) {
      if (stored == util::CacheWriteResult::kFailed) {
        WriteLevelLog(LOG_LEVEL_ERROR, "%s : message %d/%d of session %d not stored", kFun, message.msg_id,
                      message.msg_unsent_seq, message.session_id);
      }
      return false;
    }
    // Takes the message back from the list, so the session and the caller see it as the store step
    // left it.
    message = list.front();
  }
  std::lock_guard<std::mutex> hold(m_session_mutex);
  auto it = m_session_cache.find(message.session_id);
  if (it == m_session_cache.end()) return false;
  uiadaptor::SessionData& cached = it->second;
  // A message older than the session's latest is ignored unless forced; an equal time is applied.
  // This keeps a late arrival from replacing a newer summary.
  if (cached.latest_message_date_time > message.msg_update_time && !force) return false;
  ApplyMessageToSession(uid, cached, read, message);
  out = cached;
  if (out.session_type == kTwoManSession) {
    if (out.two_man_session_id == 0) return false;
    m_two_man_session_index.emplace(out.two_man_session_id, out.session_id);
  }
  // Only sessions with a positive id get a row. A failed write is logged and the call still
  // succeeds, because the cache already carries the message.
  if (out.session_id > 0 && m_sptr_database_util &&
      m_sptr_database_util->UpdateSessionCache(uid, AsUpdate(out)) == util::CacheWriteResult::kFailed) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : session %d not stored; the cache is ahead of the table", kFun,
                  out.session_id);
  }
  return true;
}

// ---- active sessions ----

bool CacheRoutines::AddActiveSession(int session_id) {
  // Adding a session again has no further effect: a single removal takes it out.
  std::lock_guard<std::mutex> hold(m_active_mutex);
  m_active_sessions.insert(session_id);
  return true;
}

// Returns false when the session was not active.
bool CacheRoutines::RemoveActiveSession(int session_id) {
  std::lock_guard<std::mutex> hold(m_active_mutex);
  return m_active_sessions.erase(session_id) > 0;
}

bool CacheRoutines::IfSessionIDInActiveSession(int session_id) {
  // The inner scope releases the lock before logging, so other threads do not wait on the log.
  bool found;
  {
    std::lock_guard<std::mutex> hold(m_active_mutex);
    found = m_active_sessions.count(session_id) > 0;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : SESSION find active session session_id= %d, ret = %d",
                "bussiness::CacheRoutines::IfSessionIDInActiveSession", session_id, found ? 1 : 0);
  return found;
}

// A two-man message may arrive without a session id and only with its peer; the index then
// supplies the id. A peer without a session counts as not active.
bool CacheRoutines::IfMessageDataInActiveSession(const uiadaptor::MsgData& message) {
  int session_id = message.session_id;
  if (message.session_type == kTwoManSession && session_id == 0) {
    // The two-man index is the session lock's: looked up with the active lock released.
    if (!FindTwoManSessionIdByUid(message.two_man_session_id, session_id)) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s : no session with peer %d",
                    "bussiness::CacheRoutines::IfMessageDataInActiveSession", message.two_man_session_id);
      return false;
    }
  }
  std::lock_guard<std::mutex> hold(m_active_mutex);
  return m_active_sessions.count(session_id) > 0;
}

}  // namespace bussiness

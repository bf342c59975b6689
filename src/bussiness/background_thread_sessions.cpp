// The session side of the business threads: the session-list report, history
// pages from the store and the server, the newest-page check, the session
// refresh and entering sessions of the message-post thread, and the
// operations that carry read positions.
#include <algorithm>
#include <memory>
#include <string>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "store/database_util.h"

namespace bussiness {

namespace {

// Page size of the newest-page check. The same number is asked for and compared against, so fewer
// rows means the store ran out.
constexpr int kNewestPageCount = 20;

// Joins one field, chosen by member pointer, for the log. A comma follows each value, so ids 3 and
// 7 give "3,7," and an empty list gives an empty text.
std::string JoinIds(const std::vector<uiadaptor::SessionData>& list, int uiadaptor::SessionData::*field) {
  std::string text;
  for (const uiadaptor::SessionData& record : list) {
    text += std::to_string(record.*field);
    text += ',';
  }
  return text;
}

bool IsFileMessage(int type) { return type == uiadaptor::MSG_TYPE_FILE || type == uiadaptor::MSG_TYPE_DIRECT_FILE; }

}  // namespace

// ---- the session-list report ----

void BackgroundThreadUtil::SendSessionDataListUpdateMessageToUI(std::vector<uiadaptor::SessionData>& list) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::SendSessionDataListUpdateMessageToUI";
  // Held through the callback, so reports from different threads reach the UI side one at a time
  // and no other report slips in between the stale check and the delivery. The callback must not
  // send a session report on the same thread: the mutex is not recursive.
  std::lock_guard<std::mutex> hold(m_session_report_mutex);
  // Removes stale records from the caller's own list. With a cached time of 200, a record at 150
  // goes and one at 200 stays. A record whose session isn't cached stays too, which is how a
  // deletion gets through after the cache entry has been removed.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const uiadaptor::SessionData& record) {
                              uiadaptor::SessionData cached;
                              if (!m_ptr_cache || !m_ptr_cache->FindSessionById(record.session_id, cached)) {
                                return false;
                              }
                              // A stale record: the cache already holds a later message.
                              return static_cast<uint64_t>(cached.latest_message_date_time) >
                                     static_cast<uint64_t>(record.latest_message_date_time);
                            }),
             list.end());
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s : session_id_list:%s\ntwo_man_session_id_list:%s\nlatest_msg_id_list:%s\nreaded_id_list:%s\n"
                "local_readed_id_list:%s\nunread_count_list:%s\n",
                kFun, JoinIds(list, &uiadaptor::SessionData::session_id).c_str(),
                JoinIds(list, &uiadaptor::SessionData::two_man_session_id).c_str(),
                JoinIds(list, &uiadaptor::SessionData::last_message_id).c_str(),
                JoinIds(list, &uiadaptor::SessionData::last_read_message_id).c_str(),
                JoinIds(list, &uiadaptor::SessionData::local_last_read_message_id).c_str(),
                JoinIds(list, &uiadaptor::SessionData::unread_message_count).c_str());
  if (!m_notification_callback) return;
  auto notification = std::make_shared<uiadaptor::SessionDataNotification>();
  notification->session_list = list;
  // Names and display data are filled in the notification's copy, so they don't end up in the
  // caller's records.
  for (uiadaptor::SessionData& record : notification->session_list) {
    if (m_ptr_cache) {
      m_ptr_cache->FillSessionDisplayData(record);
      m_ptr_cache->FillSessionName(record, true);
    }
    // A draft newer than the last message moves the session: draft at 300 and message at 250 sort
    // as 300.
    record.sort_time = std::max(record.drafts_time_stamp, record.latest_message_date_time);
  }
  m_notification_callback(notification);
}

// ---- history and stored sessions ----

int BackgroundThreadUtil::GetMsgDataListByRefMsgIdFromDBAndNet(int uid, int session_id, int two_man_session_id,
                                                               int msg_id, int msg_unsent_seq, int msg_cnt,
                                                               uiadaptor::GetSessionMsgListRsp& reply) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::GetMsgDataListByRefMsgIdFromDBAndNet";
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s : (sessionid= %u, two_man_session_id = %u): msg_id  = %u, msg_unsent_seq = %u, msg_cnt:%u "
                ",get_operation_type:%u ",
                kFun, static_cast<unsigned>(session_id), static_cast<unsigned>(two_man_session_id),
                static_cast<unsigned>(msg_id), static_cast<unsigned>(msg_unsent_seq), static_cast<unsigned>(msg_cnt),
                1u);
  // Stands until an answer is known. Without a cache the method returns 0 with this code still
  // set, so callers have to test m_rcode as well as the return value.
  reply.m_rcode = -995;
  if (!m_ptr_cache) return 0;
  // The page read from the store starts with the reference message itself, so one more row is
  // asked for and the reference is taken off at the end. A request for 20 messages before a given
  // one reads 21.
  const bool has_reference = msg_id != 0 || msg_unsent_seq != 0;
  const int count = msg_cnt + (has_reference ? 1 : 0);
  if (session_id == 0) m_ptr_cache->FindTwoManSessionIdByUid(two_man_session_id, session_id);
  uiadaptor::SessionData session;
  m_ptr_cache->FindSessionById(session_id, session);
  // The message id the page must reach. Without one from the caller, the last message known to the
  // cached session serves, also when the caller gave just an unsent sequence number. Zero means no
  // server message is known, and the store's page is taken as it is.
  const int reference = msg_id != 0 ? msg_id : session.last_message_id;
  std::vector<uiadaptor::MsgData>& page = reply.m_msg_list;
  page.clear();
  // Used twice with the same arguments: first to see what the store has, then again after the
  // server's page has been stored, so the caller gets one merged view from the store in both
  // cases.
  auto read_page = [&] {
    page.clear();
    m_ptr_cache->GetMsgDataListByRefMsgIdFromDB(uid, session_id, two_man_session_id, msg_id, msg_unsent_seq, count,
                                                page);
  };
  read_page();
  // Rows run from newest to oldest. The stored page is enough when its first row reaches the
  // reference and it is either full or has no gap mark on its last row. For reference 100 and
  // count 21, 21 rows starting at 100 are enough even with a mark on the last, while 12 rows
  // ending in a marked one send the request to the server.
  if (reference == 0) {
    reply.m_rcode = 0;
  } else if (!page.empty() && page.front().msg_id >= reference &&
             (!page.back().msg_may_has_miss_msg_before || static_cast<int>(page.size()) >= count)) {
    reply.m_rcode = 0;  // the store holds the whole page
  } else if (count >= 1) {
    // Remembers the oldest stored row if it carries a gap mark. The mark is cleared in this copy
    // only; the store keeps it until the server has delivered messages, so a failed request
    // doesn't hide the gap.
    std::unique_ptr<uiadaptor::MsgData> local_oldest;
    if (!page.empty() && page.back().msg_may_has_miss_msg_before && page.back().msg_unsent_seq > 0) {
      local_oldest = std::make_unique<uiadaptor::MsgData>(page.back());
      local_oldest->msg_may_has_miss_msg_before = false;
    }
    page.clear();
    ChatMessageRoutines* routines = m_ptr_chat_message_routines;
    const int result = routines ? routines->GetMsgDataListByRefMsgId(uid, session_id, reference, count,
                                                                     session.session_type, reply)
                                : -996;
    // The page was emptied before the request, so a failure hands back no stored rows.
    if (result != 0 || reply.m_rcode != 0) return result;
    if (!page.empty()) {
      if (local_oldest) {
        // The server's messages now lie before it: it loses its gap mark.
        std::vector<uiadaptor::MsgData> one{*local_oldest};
        (void)m_ptr_cache->StoreMessageDataList(uid, one);
      }
      std::vector<uiadaptor::MsgData> fetched;
      // Moves the server's messages out, because read_page refills the very vector they arrived
      // in.
      fetched.swap(page);
      // A full answer suggests older messages may follow, so its last one gets the gap mark. With
      // count 21, 21 messages mark the last, while 9 are taken to reach the start of the history.
      if (static_cast<int>(fetched.size()) >= count) fetched.back().msg_may_has_miss_msg_before = true;
      if (m_ptr_cache->StoreMessageDataList(uid, fetched) == util::CacheWriteResult::kFailed) {
        WriteLevelLog(LOG_LEVEL_ERROR, "%s : server page of session %d not stored", kFun, session_id);
      }
      read_page();
    }
  }
  // Both the id and the unsent sequence must match. If the first row is some other message, the
  // page is kept whole.
  if (has_reference && !page.empty() && page.front().msg_id == msg_id &&
      page.front().msg_unsent_seq == msg_unsent_seq) {
    page.erase(page.begin());
  }
  return 0;
}

// Returns whether the store could be read, which is separate from whether sessions were found. The
// emptiness test looks at the whole list, so callers pass an empty one; leftovers would hide that
// nothing is stored.
bool BackgroundThreadUtil::GetLatestSessionsFromDB(int uid, std::vector<uiadaptor::SessionData>& list) {
  if (!m_ptr_cache) return false;
  const bool read = m_ptr_cache->GetLatestSessionsFromDB(uid, list);
  if (list.empty()) {
    // Nothing stored: the next session-list request asks for every session.
    uiadaptor::LogonUserData user = m_ptr_cache->GetCurrentLogonUser();
    // Skipped when nobody is logged on or the time is already zero, which avoids a needless write
    // of the user's data.
    if (user.uid > 0 && user.last_get_session_list_time_stamp != 0) {
      user.last_get_session_list_time_stamp = 0;
      m_ptr_cache->UpdateCurrentLogonUserData(user, false);
    }
  }
  return read;
}

bool BackgroundThreadUtil::CheckAndDownLoadIfHasLatestMessageForOneSession(int uid,
                                                                          const uiadaptor::SessionData& session) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::CheckAndDownLoadIfHasLatestMessageForOneSession";
  // One check at a time across the threads. A second check of the same session waits, then finds
  // the messages the first one stored instead of fetching and reporting them again.
  std::lock_guard<std::mutex> hold(m_latest_message_check_mutex);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : determine if need get new message from net(session id = %u)", kFun,
                static_cast<unsigned>(session.session_id));
  // True means that nothing remains to be fetched, so a session without messages passes. False is
  // kept for a failed fetch, on which the refresh holds back its time stamp and a read report is
  // not applied.
  if (session.last_message_id == 0 || !m_ptr_cache) return true;
  std::vector<uiadaptor::MsgData> stored;
  const bool read = m_ptr_cache->GetMsgDataListByRefMsgIdFromDB(uid, session.session_id, session.two_man_session_id,
                                                                0, 0, kNewestPageCount, stored);
  // For a session whose last message is 120, a newest stored message of 118 asks for a fetch. So
  // do 8 rows starting at 120 if the oldest is marked as having a gap before it. Twenty rows
  // starting at 120 don't, whatever the mark, since the newest page is then complete.
  const bool needed = !read || stored.empty() || session.last_message_id > stored.front().msg_id ||
                      (static_cast<int>(stored.size()) < kNewestPageCount &&
                       stored.back().msg_may_has_miss_msg_before);
  if (!needed) return true;
  uiadaptor::GetSessionMsgListRsp reply;
  const int result = GetMsgDataListByRefMsgIdFromDBAndNet(uid, session.session_id, session.two_man_session_id, 0, 0,
                                                          kNewestPageCount, reply);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : get new message from net(sessionid= %u): nret  = %d, m_rcode = %d, "
                "m_msg_list.size(%d) ",
                kFun, static_cast<unsigned>(session.session_id), result, reply.m_rcode,
                static_cast<int>(reply.m_msg_list.size()));
  if (result != 0 || reply.m_rcode != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s :  get message from sessionid:%d, failed, ret = %d, errocode = %d", kFun,
                  session.session_id, result, reply.m_rcode);
    return false;
  }
  // Messages are reported one by one only for a session that is open on the UI side. Others are
  // covered by the session report their callers send.
  if (!reply.m_msg_list.empty() && m_notification_callback &&
      m_ptr_cache->IfSessionIDInActiveSession(session.session_id)) {
    const int newest_stored = stored.empty() ? 0 : stored.front().msg_id;
    // The page comes newest first; turned round, the messages are reported in the order they were
    // written.
    std::reverse(reply.m_msg_list.begin(), reply.m_msg_list.end());
    for (const uiadaptor::MsgData& message : reply.m_msg_list) {
      // Compared with what the store held before the fetch: with 118 newest then, 118 is skipped
      // while 119 and 120 are reported. If nothing was stored, the whole page is reported.
      if (!stored.empty() && message.msg_id <= newest_stored) continue;
      auto notification = std::make_shared<uiadaptor::MessageDataNotification>();
      notification->msg_data = message;
      m_ptr_cache->FillSystemMessageText(notification->msg_data);
      m_notification_callback(notification);
    }
  }
  return true;
}

// Every way out gives true, because a missing local path is an ordinary state and the message is
// usable without it. Only the first content item is considered.
bool BackgroundThreadUtil::FillLocalFilePath(int uid, uiadaptor::MsgData& message) {
  if (!IsFileMessage(message.msg_type) || !m_sptr_database_util || message.contents.empty()) return true;
  // The message type alone doesn't prove the item's type, so the cast is checked and a mismatch
  // leaves the message untouched.
  auto file = std::dynamic_pointer_cast<uiadaptor::MessageContentFile>(message.contents.front());
  if (!file) return true;
  uiadaptor::LocalFilePathMappingData row;
  if (!m_sptr_database_util->GetLocalFilePathMappingCache(uid, message.session_id, message.two_man_session_id,
                                                          message.msg_id, message.msg_unsent_seq, &row)) {
    return true;
  }
  // Copies of a message share their items: the path goes into a copy of the item.
  auto filled = std::make_shared<uiadaptor::MessageContentFile>(*file);
  filled->file_full_path = row.local_full_path;
  message.contents.front() = filled;
  return true;
}

// ---- session operations ----

bool BackgroundThreadUtil::IgnoreUnreadedSessions(std::vector<std::pair<int, int>>& list) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::IgnoreUnreadedSessions";
  std::string ids, peers;
  for (const auto& entry : list) {
    ids += std::to_string(entry.first) + ",";
    peers += std::to_string(entry.second) + ",";
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : session_id_list:%s\ntwo_man_session_id_list:%s\n", kFun, ids.c_str(),
                peers.c_str());
  if (!m_ptr_cache) return false;
  const int uid = m_ptr_cache->GetCurrentLogonUser().uid;
  for (auto& entry : list) {
    // A zero session id is looked up by the peer and written back into the caller's list. An
    // unknown peer ends the call with false, though entries before it have already been handled.
    if (entry.first == 0) {
      int found = 0;
      if (!m_ptr_cache->FindTwoManSessionIdByUid(entry.second, found)) return false;
      entry.first = found;
    }
    // Stays 0 when the store is missing or the read fails. The maximum taken below then leaves the
    // local read position where it was.
    int newest_received = 0;
    if (m_sptr_database_util &&
        !m_sptr_database_util->GetFirstRecivedMessageIdFromOneSession(uid, entry.first, &newest_received)) {
      newest_received = 0;
    }
    // Changed in place: the message-post thread may be storing the read
    // position the server just took, which a copy written back would undo.
    bool marked = false;
    uiadaptor::SessionData seen, session;
    // The count alone doesn't decide. With 0 unread, server position 40 and newest received 45,
    // the local position moves to 45 and the session is still written and reported. With 0 unread
    // and all positions at 45 the function returns false and nothing follows.
    const bool cached = m_ptr_cache->ChangeSessionInCache(
        entry.first,
        [&](uiadaptor::SessionData& record) {
          record.local_last_read_message_id = std::max(record.local_last_read_message_id, newest_received);
          // Copied before the count is cleared, so the log line shows how many messages were
          // unread.
          seen = record;
          if (record.unread_message_count <= 0 && record.last_read_message_id >= record.local_last_read_message_id) {
            return false;  // nothing to write or report
          }
          record.unread_message_count = 0;
          marked = true;
          return true;
        },
        &session);
    // A session missing from the cache is passed over and doesn't fail the call.
    if (!cached) continue;
    WriteLevelLog(LOG_LEVEL_DEBUG,
                  "%s :processing session_id = %u ,unreaded_messsage_cnt:%u ,latest_readed_message_id:%u, "
                  "local_latest_readed_message_id:%u",
                  kFun, static_cast<unsigned>(seen.session_id), static_cast<unsigned>(seen.unread_message_count),
                  static_cast<unsigned>(seen.last_read_message_id),
                  static_cast<unsigned>(seen.local_last_read_message_id));
    if (!marked) continue;
    session.operation_type = util::OPERATION_TYPE_UPDATE;
    if (m_sptr_database_util &&
        m_sptr_database_util->UpdateSessionCache(uid, {session}) == util::CacheWriteResult::kFailed) {
      WriteLevelLog(LOG_LEVEL_ERROR, "%s : session %d not stored", kFun, session.session_id);
    }
    std::vector<uiadaptor::SessionData> report{session};
    SendSessionDataListUpdateMessageToUI(report);
  }
  return true;
}

bool BackgroundThreadUtil::SetActiveSession(int session_id) {
  if (!m_ptr_cache || !m_ptr_cache->AddActiveSession(session_id)) return false;
  std::vector<std::pair<int, int>> list{{session_id, 0}};
  if (!IgnoreUnreadedSessions(list)) return false;
  auto request = std::make_shared<uiadaptor::UpdateSessionUnreadedMsgRequest>();
  request->session_id_list.push_back(session_id);
  // Posted last, so the local read position has already moved to the newest received message by
  // the time another thread handles the request.
  PostMessageRequest(request);
  return true;
}

// Answers whether the peer has a session. Marking it active may still fail, and that outcome is
// not passed on.
bool BackgroundThreadUtil::SetActiveTwoManSession(int peer_uid) {
  int session_id = 0;
  if (!m_ptr_cache || !m_ptr_cache->FindTwoManSessionIdByUid(peer_uid, session_id)) return false;
  (void)SetActiveSession(session_id);
  return true;
}

// True only if the server accepted a position just now. False also covers having nothing to
// report, so it isn't by itself an error. With server position 40 and local position 45, 45 is
// reported.
bool BackgroundThreadUtil::ReportSessionReadToLatest(int uid, uiadaptor::SessionData& session) {
  if (session.local_last_read_message_id <= session.last_read_message_id) return false;
  if (!m_ptr_chat_message_routines || !m_ptr_cache) return false;
  uiadaptor::ReportReadedMsgRsp reply;
  if (m_ptr_chat_message_routines->ReportReadedMessage(uid, session.session_id, session.local_last_read_message_id,
                                                       reply) != 0 ||
      reply.m_rcode != 0) {
    return false;
  }
  // The id is passed by value, so it keeps its number while the call overwrites session with the
  // current cached record.
  KeepReportedReadPosition(uid, session.session_id, session.local_last_read_message_id, session);
  return true;
}

void BackgroundThreadUtil::KeepReportedReadPosition(int uid, int session_id, int msg_id,
                                                    uiadaptor::SessionData& after) {
  // Only the read position changes: the record may have gained messages or a
  // newer local read while the report was on its way.
  bool moved = false;
  const bool cached = m_ptr_cache->ChangeSessionInCache(
      session_id,
      [msg_id, &moved](uiadaptor::SessionData& record) {
        // The position only moves forward. If 45 was reported but the record has meanwhile reached
        // 47, it stays at 47 and nothing is stored.
        if (record.last_read_message_id >= msg_id) return false;
        record.last_read_message_id = msg_id;
        moved = true;
        return true;
      },
      &after);
  if (!cached) {  // dropped from the cache meanwhile: the caller's record goes back in
    after.last_read_message_id = std::max(after.last_read_message_id, msg_id);
    m_ptr_cache->UpdateSessionInCache(session_id, after);
  } else if (!moved) {
    return;
  }
  after.operation_type = util::OPERATION_TYPE_UPDATE;
  if (m_sptr_database_util && m_sptr_database_util->UpdateSessionCache(uid, {after}) == util::CacheWriteResult::kFailed) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : session %d not stored", "bussiness::BackgroundThreadUtil::KeepReportedReadPosition",
                  session_id);
  }
}

// Adds a record for each read state whose session the server's list lacks, so the merge that
// follows covers it. Cached local position 55, last message 58 and a state of 60 give a record
// with last message 60 and server position 60. The cache itself isn't changed here, since the
// record is a copy.
bool BackgroundThreadUtil::ApplyReadStates(const std::vector<uiadaptor::SessionReadedData>& states,
                                           std::vector<uiadaptor::SessionData>& sessions) {
  for (const uiadaptor::SessionReadedData& state : states) {
    // Also finds records added earlier in this loop, so a second state for the same session can't
    // add it twice. A record sent by the server takes precedence over its read state.
    const bool listed = std::any_of(sessions.begin(), sessions.end(), [&](const uiadaptor::SessionData& s) {
      return s.session_id == state.session_id;
    });
    if (listed) continue;
    uiadaptor::SessionData cached;
    if (!m_ptr_cache || !m_ptr_cache->FindSessionById(state.session_id, cached)) continue;
    // A state that doesn't pass the local read position brings nothing new and is dropped.
    if (cached.local_last_read_message_id >= state.last_readed_msg_id) continue;
    cached.unread_message_count = state.unreaded_msg_cnt;
    cached.last_message_id = std::max(cached.last_message_id, state.last_readed_msg_id);
    cached.last_read_message_id = state.last_readed_msg_id;
    cached.local_last_read_message_id = 0;
    sessions.push_back(std::move(cached));
  }
  return true;
}

// ---- the message-post thread's session requests ----

void BackgroundThreadUtil::RefreshSessionList() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::MessagePostCatchThread";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :processing CHATMESSAGETYPE_SESSION_UPDATE_REQUEST", kFun);
  if (!m_ptr_cache || !m_ptr_chat_message_routines) return;
  const int uid = m_ptr_cache->GetCurrentLogonUser().uid;
  std::vector<uiadaptor::SessionData> stored;
  GetLatestSessionsFromDB(uid, stored);
  // Local reads the server hasn't accepted yet go out before the list is requested, so its answer
  // can already take them into account. A failed report doesn't stop the refresh.
  for (uiadaptor::SessionData& session : stored) ReportSessionReadToLatest(uid, session);

  uiadaptor::GetLatestSessionMsgRsp reply;
  const int result = m_ptr_chat_message_routines->GetLatestSessionListFromNet(uid, reply);
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s : GetLatestSessionListFromNet after remove repeated data on rcode:%d,"
                "rsp.m_session_msg_list.size = %d",
                kFun, reply.m_rcode, static_cast<int>(reply.m_session_msg_list.size()));
  if (result == 0 && reply.m_rcode == 0) {
    // Has to come before the merge, which is handed the same reply and so takes in the added
    // records too.
    ApplyReadStates(reply.m_unreaded_msg_list, reply.m_session_msg_list);
    int64_t newest = 0;
    const bool merged = m_ptr_cache->RefreshLatestSessionsFromNet(uid, reply, newest);
    std::vector<uiadaptor::SessionData>& sessions = reply.m_session_msg_list;
    std::reverse(sessions.begin(), sessions.end());
    bool all_checked = true;
    for (const uiadaptor::SessionData& session : sessions) {
      // The session is reported once its newest page has been checked, so the UI side doesn't hear
      // of a last message that could not be fetched.
      if (CheckAndDownLoadIfHasLatestMessageForOneSession(uid, session)) {
        std::vector<uiadaptor::SessionData> one{session};
        SendSessionDataListUpdateMessageToUI(one);
        // The user has this session open, so what has just arrived is marked read at once.
        if (m_ptr_cache->IfSessionIDInActiveSession(session.session_id)) {
          std::vector<std::pair<int, int>> active{{session.session_id, 0}};
          IgnoreUnreadedSessions(active);
        }
      } else {
        WriteLevelLog(LOG_LEVEL_WARNING, "%s : check session_id = %d fail...", kFun, session.session_id);
        all_checked = false;
      }
    }
    uiadaptor::LogonUserData user = m_ptr_cache->GetCurrentLogonUser();
    // The time moves on only when the merge and every check succeeded. With 700 kept and 900
    // newest, one failed session leaves 700 in place, so the next refresh asks from there again
    // and the failed session isn't passed over.
    if (merged && all_checked && newest > user.last_get_session_list_time_stamp) {
      user.last_get_session_list_time_stamp = newest;
      m_ptr_cache->UpdateCurrentLogonUserData(user, false);
    }
  }
  // Whatever the server said, the stored sessions get their newest pages.
  stored.clear();
  // Read again because the merge may have added sessions since the first read. This pass covers
  // stored sessions the server's list didn't mention, and its failures don't affect the time
  // stamp.
  GetLatestSessionsFromDB(uid, stored);
  for (const uiadaptor::SessionData& session : stored) CheckAndDownLoadIfHasLatestMessageForOneSession(uid, session);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :CHATMESSAGETYPE_SESSION_UPDATE_REQUEST end", kFun);
}

void BackgroundThreadUtil::EnterSessions(const std::vector<int>& session_ids) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::MessagePostCatchThread";
  if (!m_ptr_cache || !m_ptr_chat_message_routines) return;
  const int uid = m_ptr_cache->GetCurrentLogonUser().uid;
  for (int session_id : session_ids) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s :processing CHATMESSAGETYPE_ENTER_ACTIVE_SESSION, session_id = %u", kFun,
                  static_cast<unsigned>(session_id));
    uiadaptor::SessionData session;
    // A session that is no longer cached is skipped and the remaining ids are still handled.
    if (!m_ptr_cache->FindSessionById(session_id, session)) continue;
    (void)CheckAndDownLoadIfHasLatestMessageForOneSession(uid, session);
    // Nothing to tell the server unless the local read position is ahead of the one it has
    // accepted.
    if (session.last_read_message_id >= session.local_last_read_message_id) continue;
    uiadaptor::ReportReadedMsgRsp reply;
    if (m_ptr_chat_message_routines->ReportReadedMessage(uid, session_id, session.local_last_read_message_id,
                                                         reply) != 0 ||
        reply.m_rcode != 0) {
      // The accepted position stays behind the local one, so ReportSessionReadToLatest can still
      // report it during a later refresh.
      continue;
    }
    // Replaces session with the current cached record, so the report below also carries messages
    // that came in while the server was being asked.
    KeepReportedReadPosition(uid, session_id, session.local_last_read_message_id, session);
    std::vector<uiadaptor::SessionData> report{session};
    SendSessionDataListUpdateMessageToUI(report);
  }
}

}  // namespace bussiness

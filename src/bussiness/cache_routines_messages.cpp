// The one writer of the message table: single messages and server pages are
// stored without duplicates, with the gap flag that marks where local history
// may miss messages; stored pages end at such a gap.
#include <map>
#include <utility>

#include "bussiness/cache_routines.h"
#include "common/log_manager.h"
#include "store/database_util.h"

namespace bussiness {

namespace {

constexpr int kTwoManSession = 1;
constexpr int kAlreadyStored = 3;  // a passing mark: dropped from the write

using Key = std::pair<int, int>;  // (msg_id, msg_unsent_seq); ordered as keys order messages

// The key a message is stored under now. A record that never had one (both 0)
// is stored under its own key: the store would read (0, 0) as "the newest".
Key StoredKey(uiadaptor::MsgData& message) {
  // Callers also run this just for its side effect: the lookups and page matching below read the
  // pre key straight from the message, so it has to be filled in first.
  if (message.pre_msg_id == 0 && message.pre_msg_unsent_seq == 0) {
    message.pre_msg_id = message.msg_id;
    message.pre_msg_unsent_seq = message.msg_unsent_seq;
  }
  return {message.pre_msg_id, message.pre_msg_unsent_seq};
}

Key MessageKeyOf(const uiadaptor::MsgData& message) { return {message.msg_id, message.msg_unsent_seq}; }

// The key the table knows the message by, while MessageKeyOf is the key it carries now. They
// differ for an own message whose number changed on sending, so incoming pre keys are compared
// with the message keys of stored rows.
Key PreKeyOf(const uiadaptor::MsgData& message) { return {message.pre_msg_id, message.pre_msg_unsent_seq}; }

}  // namespace

util::CacheWriteResult CacheRoutines::StoreMessageData(int uid, uiadaptor::MsgData& message) {
  // Works on a copy and copies back the resolved pre key, peer id, gap flag and operation type. A
  // one-element list selects the single-message branch, which works out the gap flag itself.
  std::vector<uiadaptor::MsgData> list{message};
  const util::CacheWriteResult result = StoreMessageDataList(uid, list);
  if (!list.empty()) message = list.front();
  return result;
}

util::CacheWriteResult CacheRoutines::StoreMessageDataList(int uid, std::vector<uiadaptor::MsgData>& list) {
  if (list.empty()) return util::CacheWriteResult::kNothingNew;
  if (!m_sptr_database_util) return util::CacheWriteResult::kFailed;
  // The first message decides for the whole list, so a list must belong to one session.
  if (list.front().session_type == kTwoManSession) {
    uiadaptor::SessionData session;
    // The session lock is released before the message-store lock is taken.
    if (FindSessionById(list.front().session_id, session)) {
      for (uiadaptor::MsgData& message : list) message.two_man_session_id = session.two_man_session_id;
    }
  }
  // Run for its effect on the pre keys; the returned key is not needed here.
  for (uiadaptor::MsgData& message : list) StoredKey(message);
  std::lock_guard<std::mutex> hold(m_message_store_mutex);
  return StoreMessageDataListLocked(uid, list);
}

// Needs m_message_store_mutex held, a non-null store and pre keys already filled in. On return
// from a write, the list holds just the messages handed to the store.
util::CacheWriteResult CacheRoutines::StoreMessageDataListLocked(int uid, std::vector<uiadaptor::MsgData>& list) {
  util::DatabaseUtil& store = *m_sptr_database_util;
  if (list.size() == 1) {
    uiadaptor::MsgData& message = list.front();
    // Assume a gap until the previous message is proven to be stored; without a usable previous id
    // the flag stays true.
    message.msg_may_has_miss_msg_before = true;
    uiadaptor::MsgData row;
    if (store.GetMessageCache(uid, message.session_id, message.two_man_session_id, message.pre_msg_id,
                              message.pre_msg_unsent_seq, &row)) {
      // The server's copy is already there. If message 120 arrives twice, the second has pre key
      // (120, 0) and finds row (120, 0), so nothing is written. A row found under (120, 1) fails
      // this test and is updated.
      if (row.msg_id == message.pre_msg_id && message.pre_msg_unsent_seq == 0 && row.msg_unsent_seq == 0) {
        return util::CacheWriteResult::kNothingNew;
      }
      message.operation_type = util::OPERATION_TYPE_UPDATE;  // e.g. the unsent copy of an own message
      // A one-to-one row found under its peer carries the session's id once
      // its first send made the session: the update must name that row.
      if (message.session_id == 0 && row.session_id != 0) message.session_id = row.session_id;
    }
    const int previous = message.previous_msg_id_of_this_session_in_server;
    // An unsent message has no server predecessor to miss.
    if (message.msg_unsent_seq > 0) {
      message.msg_may_has_miss_msg_before = false;
    } else if (previous > 0) {
      if (previous == message.msg_id || previous == message.pre_msg_id) {
        message.msg_may_has_miss_msg_before = false;
      } else {
        // With previous id 120, message 121 has no gap if row (120, 0) exists and is flagged if it
        // does not.
        uiadaptor::MsgData before;
        message.msg_may_has_miss_msg_before =
            !store.GetMessageCache(uid, message.session_id, message.two_man_session_id, previous, 0, &before);
      }
    }
  } else {
    const size_t n = list.size();
    size_t a = 0;
    // The list must run from newest to oldest. That order makes each repeat start further on,
    // because list[a] is never older than the oldest match; otherwise the loop might not end.
    while (a < n) {
      const uiadaptor::MsgData& first = list[a];
      std::vector<uiadaptor::MsgData> page;
      // With no stored page, the messages from a onwards keep the operation type they came with.
      if (!GetMsgDataListByRefMsgIdFromDB(uid, first.session_id, first.two_man_session_id, first.pre_msg_id,
                                          first.pre_msg_unsent_seq, static_cast<int>(n), page) ||
          page.empty()) {
        break;
      }
      const std::vector<uiadaptor::MsgData> matches = MatchStoredMessages(list, a, page);
      if (matches.empty()) break;
      // Possible in the first pass only, when a is 0, so list and matches pair up by index. A row
      // still flagged with a gap is written again so that its flag can change.
      if (matches.size() == n) {
        for (size_t i = a; i < n && i - a < matches.size(); ++i) {
          const uiadaptor::MsgData& match = matches[i - a];
          list[i].operation_type = !match.msg_may_has_miss_msg_before && MessageKeyOf(match) == PreKeyOf(list[i])
                                       ? kAlreadyStored
                                       : util::OPERATION_TYPE_UPDATE;
        }
        break;
      }
      std::map<Key, bool> gap_of_match;
      for (const uiadaptor::MsgData& match : matches) gap_of_match[MessageKeyOf(match)] = match.msg_may_has_miss_msg_before;
      const Key newest = MessageKeyOf(matches.front());
      const Key oldest = MessageKeyOf(matches.back());
      size_t i = a;
      bool again = false;
      // Example with five messages 15 to 11 and matches 13 and 12, where 12 has a gap: 15 and 14
      // are inserted, 13 is dropped, 12 is updated, and 11 is older than the oldest match, so a
      // new pass starts at it. The second page is needed because the first one ended at the gap.
      for (; i < n; ++i) {
        const Key key = PreKeyOf(list[i]);
        if (key > newest) {
          list[i].operation_type = util::OPERATION_TYPE_INSERT;
        } else if (key < oldest) {
          again = true;
          break;
        } else {
          list[i].operation_type = util::OPERATION_TYPE_UPDATE;
          auto match = gap_of_match.find(key);
          if (match != gap_of_match.end() && !match->second) list[i].operation_type = kAlreadyStored;
        }
      }
      if (!again) break;
      a = i;
    }
  }
  std::vector<uiadaptor::MsgData> write;
  write.reserve(list.size());
  for (uiadaptor::MsgData& message : list) {
    if (message.operation_type != kAlreadyStored) write.push_back(std::move(message));
  }
  // The caller's list shrinks to what is written, so dropped messages are no longer in it
  // afterwards.
  list.swap(write);
  if (list.empty()) return util::CacheWriteResult::kNothingNew;
  return store.UpdateMessageCache(uid, list);
}

util::CacheWriteResult CacheRoutines::UpdateMessageData(int uid, uiadaptor::MsgData& message) {
  if (!m_sptr_database_util) return util::CacheWriteResult::kFailed;
  StoredKey(message);
  // Held over both lookup and write, so no other writer using this mutex can make the chosen
  // operation wrong in between. The gap flag is stored as the caller set it.
  std::lock_guard<std::mutex> hold(m_message_store_mutex);
  uiadaptor::MsgData row;
  message.operation_type = m_sptr_database_util->GetMessageCache(uid, message.session_id, message.two_man_session_id,
                                                                 message.pre_msg_id, message.pre_msg_unsent_seq, &row)
                               ? util::OPERATION_TYPE_UPDATE
                               : util::OPERATION_TYPE_INSERT;
  return m_sptr_database_util->UpdateMessageCache(uid, {message});
}

bool CacheRoutines::GetMsgDataListByRefMsgIdFromDB(int uid, int session_id, int peer_uid, int msg_id,
                                                   int unsent_msg_seq, int count,
                                                   std::vector<uiadaptor::MsgData>& list) {
  if (!m_sptr_database_util) return false;
  std::vector<uiadaptor::MsgData> page;
  if (!m_sptr_database_util->GetMessageDataCache(uid, session_id, peer_uid, msg_id, unsent_msg_seq, count, false,
                                                 &page)) {
    return false;
  }
  // Appends to the caller's list without clearing it. The message with the gap is still included:
  // from 20, 19 (gap) and 18, the caller gets 20 and 19.
  for (uiadaptor::MsgData& message : page) {
    const bool gap = message.msg_may_has_miss_msg_before;
    list.push_back(std::move(message));
    if (gap) break;  // older messages may not follow on from it
  }
  return true;
}

// A merge walk over two lists that both run from newest to oldest; each step advances past the
// newer key. For pre keys 9, 8, 6 and stored 8, 7, 6 it returns the stored rows 8 and 6.
std::vector<uiadaptor::MsgData> CacheRoutines::MatchStoredMessages(const std::vector<uiadaptor::MsgData>& list,
                                                                   size_t first,
                                                                   const std::vector<uiadaptor::MsgData>& page) {
  std::vector<uiadaptor::MsgData> matches;
  size_t i = first;
  size_t j = 0;
  while (i < list.size() && j < page.size()) {
    const Key wanted = PreKeyOf(list[i]);
    const Key stored = MessageKeyOf(page[j]);
    if (wanted == stored) {
      matches.push_back(page[j]);
      ++i;
      ++j;
    } else if (stored < wanted) {
      ++i;
    } else {
      ++j;
    }
  }
  return matches;
}

}  // namespace bussiness

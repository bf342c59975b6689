// The message table (`message`) of the user database: the list writer, the
// history pages and the single-message reads.
#include <sqlite3.h>

#include <algorithm>

#include "common/log_manager.h"
#include "common/time_text.h"
#include "records/message_content_codec.h"
#include "store/database_util.h"
#include "store/detail/query_text.h"
#include "store/detail/sql_value.h"
#include "store/row_cursor.h"

namespace util {
namespace {

// ReadMessageRow reads positions 0 to 10; this count, those positions and the columns of the
// message SELECT have to change together.
constexpr int kMessageColumnCount = 11;

// Fills `m` from a row of the message SELECT; false when a value is damaged.
bool ReadMessageRow(RowCursor& row, uiadaptor::MsgData* m) {
  m->msg_id = row.Int(0);
  m->msg_unsent_seq = row.Int(1);
  m->session_id = row.Int(2);
  m->two_man_session_id = row.Int(3);
  m->session_type = CheckSessionType(row.Int(4));
  m->msg_type = CheckMessageType(row.Int(5));
  m->msg_from_uid = row.Int(6);
  m->msg_body = row.Text(7);
  m->msg_update_time = row.Int64(8);
  m->sending_status = CheckSendingStatus(row.Int(9));
  m->msg_may_has_miss_msg_before = row.Bool(10);
  // Tested before the derived fields, so the contents are parsed only from a row whose values were
  // all readable.
  if (!row.ok()) return false;
  // The key it is stored under, for a later update of this record.
  m->pre_msg_id = m->msg_id;
  m->pre_msg_unsent_seq = m->msg_unsent_seq;
  m->msg_time_text = TimeText(m->msg_update_time);
  ParseMessageContents(m->msg_type, m->msg_body, m->contents);
  return true;
}

}  // namespace

// Writes the whole list in one transaction, each record by its own operation_type. One failing
// record undoes the others too. kNothingNew means that it went through without changing a row, for
// example when the list is empty or its updates matched nothing.
CacheWriteResult DatabaseUtil::UpdateMessageCache(int uid, const std::vector<uiadaptor::MsgData>& list) {
  static const char kName[] = "util::DatabaseUtil::UpdateMessageCache";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,message_list.size():%u ", kName, static_cast<unsigned>(uid),
                static_cast<unsigned>(list.size()));
  std::lock_guard<std::mutex> hold(lock_);
  static const char kInsert[] =
      "INSERT INTO [message] ([msg_id], [unsent_msg_seq], [session_id], [two_man_session_id], [session_type], "
      "[msg_type], [msg_from_uid], [msg_body], [msg_update_time], [sending_status], [if_has_previous_msg]) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
  // Update and delete find the row under its stored key (pre_msg_id, pre_msg_unsent_seq).
  static const std::string kWhere = detail::kSessionKeyWhere;
  static const std::string kUpdate =
      "UPDATE [message] SET [msg_id] = ?, [unsent_msg_seq] = ?, [session_id] = ?, [two_man_session_id] = ?, "
      "[session_type] = ?, [msg_type] = ?, [msg_from_uid] = ?, [msg_body] = ?, [msg_update_time] = ?, "
      "[sending_status] = ?, [if_has_previous_msg] = ?" +
      kWhere;
  static const std::string kDelete = "DELETE FROM [message]" + kWhere;
  // WriteRecords picks the text by operation type, so the order is insert, update, delete. The
  // pointers stay valid because the strings behind them are static.
  const char* const sql[3] = {kInsert, kUpdate.c_str(), kDelete.c_str()};
  return WriteRecordList(
      kName, sql, list.size(), [&](size_t i) { return list[i].operation_type; },
      [&](size_t i, int op, sqlite3_stmt* s) {
        const uiadaptor::MsgData& r = list[i];
        if (op == OPERATION_TYPE_DELETE) {
          // The key comes from the pre fields alone, with no fall-back to msg_id as in
          // UpdateLocalFilePathMappingCache. ReadMessageRow fills them for records that were read
          // from the table.
          return BindRow(s, {r.session_id, r.two_man_session_id, r.pre_msg_id, r.pre_msg_unsent_seq});
        }
        std::string body = r.msg_body;
        // A body that is already there wins; the contents are turned into text only when it is
        // empty. The work is done on a copy, as the list is const.
        if (body.empty()) SerializeMessageContents(r.contents, body);
        const bool values = BindRow(s, {r.msg_id, r.msg_unsent_seq, r.session_id, r.two_man_session_id,
                                        r.session_type, r.msg_type, r.msg_from_uid, body, r.msg_update_time,
                                        r.sending_status, r.msg_may_has_miss_msg_before});
        // An insert is complete here, and a failed binding must not be covered up by a later
        // success.
        if (!values || op == OPERATION_TYPE_INSERT) return values;
        // The eleven SET values took placeholders 1 to 11, so the key goes to 12 to 15.
        return BindRow(s, {r.session_id, r.two_man_session_id, r.pre_msg_id, r.pre_msg_unsent_seq}, 12);
      });
}

// Appends one page of a session's messages to `list`, keeping what is already there. An empty page
// is still true; false means the read failed. `uid` goes only to the log.
bool DatabaseUtil::GetMessageDataCache(int uid, int session_id, int two_man_session_id, int msg_id, int unsent_msg_seq,
                                       int count, bool forward, std::vector<uiadaptor::MsgData>* list) {
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s:uid:%u,session_id:%u,twomansession_id:%u,msgid:%u, unsent_msg_id:%u ,count:%u, if_forward:%u ",
                "util::DatabaseUtil::GetMessageDataCache", static_cast<unsigned>(uid),
                static_cast<unsigned>(session_id), static_cast<unsigned>(two_man_session_id),
                static_cast<unsigned>(msg_id), static_cast<unsigned>(unsent_msg_seq), static_cast<unsigned>(count),
                forward ? 1u : 0u);
  // SQLite would read a negative LIMIT as no limit at all.
  if (count <= 0) return true;
  std::lock_guard<std::mutex> hold(lock_);
  // Marks where this page begins, so that only its own rows are turned round. With five entries
  // already in the list and a forward page read as 10, 11, 12, `first` is 5 and places 5 to 7 end
  // as 12, 11, 10.
  const size_t first = list->size();
  const bool read = ReadRows(Connection::kUser, "message",
                             detail::BuildMessagePageSql(session_id, two_man_session_id, msg_id, unsent_msg_seq,
                                                         count, forward),
                             kMessageColumnCount, [&](RowCursor& row) {
                               uiadaptor::MsgData message;
                               // A damaged row is left out and the reading goes on, so a page may
                               // hold fewer messages than the table has for it.
                               if (ReadMessageRow(row, &message)) list->push_back(std::move(message));
                             });
  // A forward page is read oldest first; every page goes out newest first.
  if (read && forward && list->size() - first > 1) std::reverse(list->begin() + first, list->end());
  return read;
}

// Reads one message into `message`, which stays as it was unless a whole row was found. False
// covers a missing row as well as a failed read.
bool DatabaseUtil::GetMessageCache(int uid, int session_id, int two_man_session_id, int msg_id, int unsent_msg_seq,
                                   uiadaptor::MsgData* message) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,session_id:%u,twomansession_id:%u,msgid:%u, unsent_msg_id:%u ",
                "util::DatabaseUtil::GetMessageCache", static_cast<unsigned>(uid), static_cast<unsigned>(session_id),
                static_cast<unsigned>(two_man_session_id), static_cast<unsigned>(msg_id),
                static_cast<unsigned>(unsent_msg_seq));
  const std::string sql = detail::BuildMessageLookupSql(session_id, two_man_session_id, msg_id, unsent_msg_seq);
  // An empty text means there is no lookup to run for these ids, so the call ends before it takes
  // the lock.
  if (sql.empty()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  bool found = false;
  const bool read = ReadRows(Connection::kUser, "message", sql, kMessageColumnCount, [&](RowCursor& row) {
    uiadaptor::MsgData stored;
    // The first readable row wins and later ones are ignored; a damaged row does not set `found`,
    // so a following row can still be used.
    if (!found && ReadMessageRow(row, &stored)) {
      *message = std::move(stored);
      found = true;
    }
  });
  return read && found;
}

// Gives the highest msg_id in the session that did not come from `uid`, as the sort is descending.
// With messages 4, 9 and 12, of which 12 is the user's own, the result is 9.
bool DatabaseUtil::GetFirstRecivedMessageIdFromOneSession(int uid, int session_id, int* msg_id) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,session_id:%u ", "util::DatabaseUtil::GetFirstRecivedMessageIdFromOneSession",
                static_cast<unsigned>(uid), static_cast<unsigned>(session_id));
  std::lock_guard<std::mutex> hold(lock_);
  // Only rows with an unsent_msg_seq of 0 count.
  const std::string sql = "SELECT [_id], [msg_id] FROM [message] WHERE [session_id] = " + std::to_string(session_id) +
                          " AND [unsent_msg_seq] = 0 AND [msg_from_uid] <> " + std::to_string(uid) +
                          " ORDER BY [msg_id] DESC, [unsent_msg_seq] DESC LIMIT 1;";
  bool found = false;
  // The one column counted is [msg_id]; [_id] stands before position 0.
  const bool read = ReadRows(Connection::kUser, "message", sql, 1, [&](RowCursor& row) {
    const int id = row.Int(0);
    if (row.ok()) {
      *msg_id = id;
      found = true;
    }
  });
  // With no such message the result is false and `msg_id` keeps its old value.
  return read && found;
}

}  // namespace util

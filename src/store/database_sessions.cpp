// The session table (`session`) of the user database.
#include <sqlite3.h>

#include "common/log_manager.h"
#include "common/time_text.h"
#include "records/id_list.h"
#include "store/database_util.h"
#include "store/detail/query_text.h"
#include "store/detail/sql_value.h"
#include "store/row_cursor.h"

namespace util {
namespace {

// The columns in insert order; reads select `_id` before them.
const char kSessionColumns[] =
    "[session_id], [if_two_man_session], [two_man_session_id], [two_man_session_creator_uid], "
    "[two_man_session_acceptor_uid], [muti_persion_session_uid_list], [name], [unread_message_count], "
    "[message_type], [latest_message_text], [latest_message_date_time], [last_message_id], "
    "[last_message_from_uid], [last_read_message_id], [if_stay_on_top], [search_string], [create_time], "
    "[version], [local_last_read_message_id], [draft_content_text], [drafts_time_stamp], [backup_session_name]";
// The number of names in kSessionColumns, without `_id`. ReadRows refuses a result that does not
// have exactly one column more, here 23, so this number, the names and the placeholders of the
// insert have to change together.
constexpr int kSessionColumnCount = 22;

// Fills `s` from a row of the columns above; false when a value is damaged.
bool ReadSessionRow(RowCursor& row, uiadaptor::SessionData* s) {
  // The positions count from the first name in kSessionColumns, because ReadRows hands over the
  // row without its `_id`. A name inserted in the middle shifts every later position here; one
  // added at the end does not.
  s->session_id = row.Int(0);
  s->session_type = CheckSessionType(row.Int(1));
  s->two_man_session_id = row.Int(2);
  s->two_man_session_creator_uid = row.Int(3);
  s->two_man_session_acceptor_uid = row.Int(4);
  s->muti_persion_session_uid_list = row.IdList(5);
  s->name = row.Text(6);
  s->unread_message_count = row.Int(7);
  // A NULL type is taken as 1; other values go through CheckMessageType.
  s->message_type = row.IsNull(8) ? 1 : CheckMessageType(row.Int(8));
  s->latest_message_text = row.Text(9);
  s->latest_message_date_time = row.Int64(10);
  s->last_message_id = row.Int(11);
  s->last_message_from_uid = row.Int(12);
  s->last_read_message_id = row.Int(13);
  s->if_stay_on_top = row.Int(14);
  s->search_string = row.Text(15);
  s->create_time = row.Int64(16);
  s->version = row.Int(17);
  s->local_last_read_message_id = row.Int(18);
  s->draft_content_text = row.Text(19);
  s->drafts_time_stamp = row.Int64(20);
  // NULL leaves the field as the new record had it.
  if (!row.IsNull(21)) s->backup_session_name = row.Text(21);
  // One check after the last read covers the whole row. The caller drops the record when this is
  // false, and ReadRows then logs the row from the same cursor.
  if (!row.ok()) return false;
  // This field has no column of its own; it is worked out from the stored time on each read and so
  // cannot disagree with it.
  s->latest_message_time_text = TimeText(s->latest_message_date_time);
  return true;
}

}  // namespace

// Writes a mixed list in which each record's `operation_type` selects insert, update or delete.
// `uid` goes only into the log line and does not limit which rows are touched.
CacheWriteResult DatabaseUtil::UpdateSessionCache(int uid, const std::vector<uiadaptor::SessionData>& list) {
  static const char kName[] = "util::DatabaseUtil::UpdateSessionCache";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,session_list.size():%u ", kName, static_cast<unsigned>(uid),
                static_cast<unsigned>(list.size()));
  // The lock is held until the return. It is a std::mutex, which the same thread cannot take
  // twice, so nothing called from here may be another operation that locks it.
  std::lock_guard<std::mutex> hold(lock_);
  static const std::string kInsert = std::string("INSERT INTO [session] (") + kSessionColumns +
                                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
  // The two-person flag is the insert's alone.
  static const char kUpdate[] =
      "UPDATE [session] SET [session_id] = ?, [two_man_session_id] = ?, [two_man_session_creator_uid] = ?, "
      "[two_man_session_acceptor_uid] = ?, [muti_persion_session_uid_list] = ?, [unread_message_count] = ?, "
      "[message_type] = ?, [latest_message_text] = ?, [latest_message_date_time] = ?, [last_message_id] = ?, "
      "[last_message_from_uid] = ?, [last_read_message_id] = ?, [search_string] = ?, [create_time] = ?, "
      "[version] = ?, [name] = ?, [if_stay_on_top] = ?, [local_last_read_message_id] = ?, "
      "[draft_content_text] = ?, [drafts_time_stamp] = ?, [backup_session_name] = ? "
      "WHERE [session_id] = ? AND [two_man_session_id] = ?;";
  // Both ids have to match, so a record with the right session id and another two-man id removes
  // nothing.
  static const char kDelete[] = "DELETE FROM [session] WHERE [session_id] = ? AND [two_man_session_id] = ?;";
  // The order is insert, update, delete. The pointer into `kInsert` stays valid because the string
  // is static.
  const char* const sql[3] = {kInsert.c_str(), kUpdate, kDelete};
  return WriteRecordList(
      kName, sql, list.size(), [&](size_t i) { return list[i].operation_type; },
      [&](size_t i, int op, sqlite3_stmt* s) {
        const uiadaptor::SessionData& r = list[i];
        const std::string members = FormatMemberIdList(r.muti_persion_session_uid_list);
        switch (op) {
          case OPERATION_TYPE_INSERT:
            return BindRow(s, {r.session_id, r.session_type, r.two_man_session_id, r.two_man_session_creator_uid,
                               r.two_man_session_acceptor_uid, members, r.name, r.unread_message_count,
                               r.message_type, r.latest_message_text, r.latest_message_date_time,
                               r.last_message_id, r.last_message_from_uid, r.last_read_message_id,
                               r.if_stay_on_top, r.search_string, r.create_time, r.version,
                               r.local_last_read_message_id, r.draft_content_text, r.drafts_time_stamp,
                               r.backup_session_name});
          case OPERATION_TYPE_UPDATE:
            // The values follow the order of kUpdate, which differs from the insert: `name` and
            // `if_stay_on_top` come after `version`. The two ids are bound twice, at places 1 and
            // 2 for SET and at 22 and 23 for WHERE.
            return BindRow(s, {r.session_id, r.two_man_session_id, r.two_man_session_creator_uid,
                               r.two_man_session_acceptor_uid, members, r.unread_message_count, r.message_type,
                               r.latest_message_text, r.latest_message_date_time, r.last_message_id,
                               r.last_message_from_uid, r.last_read_message_id, r.search_string, r.create_time,
                               r.version, r.name, r.if_stay_on_top, r.local_last_read_message_id,
                               r.draft_content_text, r.drafts_time_stamp, r.backup_session_name, r.session_id,
                               r.two_man_session_id});
          // Every operation other than insert and update lands here and binds just the two ids
          // that kDelete asks for.
          default:
            return BindRow(s, {r.session_id, r.two_man_session_id});
        }
      });
}

// Appends to `*list` without clearing it. If reading stops halfway the result is false, but the
// sessions read until then stay in the list.
bool DatabaseUtil::GetSessionCache(int uid, const std::vector<int>& ids, std::vector<uiadaptor::SessionData>* list) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,session_id_list.size():%u ", "util::DatabaseUtil::GetSessionCache",
                static_cast<unsigned>(uid), static_cast<unsigned>(ids.size()));
  std::lock_guard<std::mutex> hold(lock_);
  std::string sql = std::string("SELECT [_id], ") + kSessionColumns + " FROM [session]";
  // No ids means the whole table. The ids {3, 7} give `IN (3, 7)`; a repeated id does not return
  // its row twice.
  if (!ids.empty()) sql += " WHERE [session_id] IN (" + detail::DecimalList(ids) + ")";
  // The column is TEXT, so the newest-first order compares digit strings, which agrees with the
  // order of the numbers as long as they have equally many digits.
  sql += " ORDER BY [latest_message_date_time] DESC;";
  return ReadRows(Connection::kUser, "session", sql, kSessionColumnCount, [&](RowCursor& row) {
    uiadaptor::SessionData session;
    // A damaged row is left out, yet the call still returns true with the remaining ones.
    if (ReadSessionRow(row, &session)) list->push_back(std::move(session));
  });
}

bool DatabaseUtil::RemoveSessionAndMessageCache(int uid, int session_id, int two_man_session_id) {
  static const char kName[] = "util::DatabaseUtil::RemoveSessionAndMessageCache";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,session_id:%u,twomansession_id:%u ", kName, static_cast<unsigned>(uid),
                static_cast<unsigned>(session_id), static_cast<unsigned>(two_man_session_id));
  std::lock_guard<std::mutex> hold(lock_);
  // This has to come before the script, since ExecuteScript takes the user handle as it is and
  // does not open it.
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", kName);
    return false;
  }
  // The rows kept under session id 0 belong to this session only through its
  // two-man id; without one, a session id of 0 names nothing.
  std::string rule;
  // Ids 5 and 9 select session 5 as well as the rows with session id 0 and two-man id 9. Ids 0 and
  // 9 select only the latter, and ids 5 and 0 only session 5. A negative two-man id counts as
  // none.
  if (two_man_session_id > 0) {
    rule = detail::SessionRuleSql(session_id, two_man_session_id);
  } else if (session_id != 0) {
    rule = "[session_id] = " + std::to_string(session_id);
  } else {
    // With nothing to remove the call succeeds, though only after the database was found open.
    return true;
  }
  // Both deletes share one rule and one transaction, so messages and session go together or stay
  // together.
  return ExecuteSqlTransaction("DELETE FROM [message] WHERE " + rule + "; DELETE FROM [session] WHERE " + rule + "; ");
}

}  // namespace util

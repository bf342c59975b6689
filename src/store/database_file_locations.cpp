// Where the files of messages lie on this machine
// (`local_file_path_mapping_cache` of the user database).
#include <sqlite3.h>

#include "common/log_manager.h"
#include "store/database_util.h"
#include "store/detail/query_text.h"
#include "store/detail/sql_statement.h"
#include "store/detail/sql_value.h"
#include "store/row_cursor.h"

namespace util {

// Finds the stored path of one message by session, msg_id and unsent_msg_seq, which must both
// match. `uid` goes only to the log. `record` changes only when a whole row was read.
bool DatabaseUtil::GetLocalFilePathMappingCache(int uid, int session_id, int two_man_session_id, int msg_id,
                                                int unsent_msg_seq, uiadaptor::LocalFilePathMappingData* record) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,session_id:%u,twomansession_id:%u,msgid:%u, unsent_msg_id:%u ",
                "util::DatabaseUtil::GetLocalFilePathMappingCache", static_cast<unsigned>(uid),
                static_cast<unsigned>(session_id), static_cast<unsigned>(two_man_session_id),
                static_cast<unsigned>(msg_id), static_cast<unsigned>(unsent_msg_seq));
  std::lock_guard<std::mutex> hold(lock_);
  // Only integers are joined into the text, so nothing needs quoting. Should several rows match,
  // the one with the lowest [_id] is taken.
  const std::string sql =
      "SELECT [_id], [msg_id], [unsent_msg_seq], [session_id], [two_man_session_id], [store_id], [oss_url], "
      "[local_file_name], [local_full_path], [update_time] FROM [local_file_path_mapping_cache] WHERE " +
      detail::SessionRuleSql(session_id, two_man_session_id) + " AND [msg_id] = " + std::to_string(msg_id) +
      " AND [unsent_msg_seq] = " + std::to_string(unsent_msg_seq) + " ORDER BY [_id] LIMIT 1;";
  bool found = false;
  // The SELECT names ten columns, but the cursor counts from the one after [_id]: position 0 is
  // [msg_id] and position 8 [update_time], hence 9.
  const bool read = ReadRows(Connection::kUser, "local_file_path_mapping_cache", sql, 9, [&](RowCursor& row) {
    uiadaptor::LocalFilePathMappingData stored = *record;  // the pre key stays the caller's
    stored.msg_id = row.Int(0);
    stored.unsent_msg_seq = row.Int(1);
    stored.session_id = row.Int(2);
    stored.two_man_session_id = row.Int(3);
    stored.store_id = row.Int(4);
    stored.oss_url = row.Text(5);
    stored.local_file_name = row.Text(6);
    stored.local_full_path = row.Text(7);
    stored.update_time = row.Int64(8);
    // Checked once after all the reads, so a damaged value in any column keeps the whole row from
    // the caller.
    if (row.ok()) {
      *record = std::move(stored);
      found = true;
    }
  });
  // A failed read and a missing row both end as false.
  return read && found;
}

// Inserts, updates or deletes one row in its own transaction, as `operation` says. Update and
// delete look for the row under the key chosen below, which may differ from the ids being written.
bool DatabaseUtil::UpdateLocalFilePathMappingCache(int operation, const uiadaptor::LocalFilePathMappingData& record) {
  static const char kName[] = "util::DatabaseUtil::UpdateLocalFilePathMappingCache";
  std::lock_guard<std::mutex> hold(lock_);
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", kName);
    return false;
  }
  static const std::string kWhere = detail::kSessionKeyWhere;
  static const std::string kInsert =
      "INSERT INTO [local_file_path_mapping_cache] ([msg_id], [unsent_msg_seq], [session_id], [two_man_session_id], "
      "[store_id], [oss_url], [local_file_name], [local_full_path], [update_time]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);";
  static const std::string kUpdate =
      "UPDATE [local_file_path_mapping_cache] SET [msg_id] = ?, [unsent_msg_seq] = ?, [session_id] = ?, "
      "[two_man_session_id] = ?, [store_id] = ?, [oss_url] = ?, [local_file_name] = ?, [local_full_path] = ?, "
      "[update_time] = ?" +
      kWhere;
  static const std::string kDelete = "DELETE FROM [local_file_path_mapping_cache]" + kWhere;
  const std::string* sql = operation == OPERATION_TYPE_INSERT   ? &kInsert
                           : operation == OPERATION_TYPE_UPDATE ? &kUpdate
                           : operation == OPERATION_TYPE_DELETE ? &kDelete
                                                                : nullptr;
  // Must come before Prepare, which dereferences `sql`.
  if (sql == nullptr) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: unknown operation %d", kName, operation);
    return false;
  }
  detail::SqlStatement statement;
  if (Prepare(*sql, statement.out()) != SQLITE_OK) return false;
  // The pre key names the row as it is stored now. When a row stored under (0, 7) is to become
  // (501, 0), the pre fields hold 0 and 7: one is non-zero, so the search uses (0, 7) while the
  // SET part writes (501, 0). With both pre fields 0, the record's own ids are the key.
  const bool pre_key = record.pre_msg_id != 0 || record.pre_msg_unsent_seq != 0;
  const int key_id = pre_key ? record.pre_msg_id : record.msg_id;
  const int key_seq = pre_key ? record.pre_msg_unsent_seq : record.unsent_msg_seq;
  const auto& r = record;
  return RunInTransaction(Connection::kUser, [&] {
    sqlite3_stmt* s = statement.get();
    bool bound = false;
    if (operation == OPERATION_TYPE_DELETE) {
      // The DELETE has no SET part, so its key starts at the first placeholder.
      bound = BindRow(s, {r.session_id, r.two_man_session_id, key_id, key_seq});
    } else {
      bound = BindRow(s, {r.msg_id, r.unsent_msg_seq, r.session_id, r.two_man_session_id, r.store_id, r.oss_url,
                          r.local_file_name, r.local_full_path, r.update_time});
      // The nine SET values take placeholders 1 to 9, so the key of the WHERE part goes to 10 to
      // 13. An insert has no such placeholders and must skip this step.
      if (bound && operation == OPERATION_TYPE_UPDATE) {
        bound = BindRow(s, {r.session_id, r.two_man_session_id, key_id, key_seq}, 10);
      }
    }
    return bound && StepAndReset(Connection::kUser, s);
  });
}

}  // namespace util

// The short records (name and head image) of users looked up by uid
// (`user_short_info` of the user database).
#include <sqlite3.h>

#include "common/log_manager.h"
#include "store/database_util.h"
#include "store/detail/query_text.h"
#include "store/detail/sql_statement.h"
#include "store/detail/sql_value.h"
#include "store/row_cursor.h"

namespace util {

// Writes and reads the rows of user_short_info in the user database. Both methods hold the store
// lock for their whole run, and `uid` only goes to the log: the open connection decides whose data
// is touched. The writer picks one of three prepared statements by each record's operation_type
// and runs it in a transaction of its own, while the reader builds one SELECT and has ReadRows
// hand over its rows.
bool DatabaseUtil::UpdateUserShortInfoCache(int uid, const std::vector<uiadaptor::UserShortInfoData>& list) {
  static const char kName[] = "util::DatabaseUtil::UpdateUserShortInfoCache";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,session_list.size():%u ", kName, static_cast<unsigned>(uid),
                static_cast<unsigned>(list.size()));
  std::lock_guard<std::mutex> hold(lock_);
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", kName);
    return false;
  }
  // Indexed by operation code, so the slots follow the values 0, 1 and 2 of RowOperationType.
  detail::SqlStatement statements[3];
  if (Prepare("INSERT INTO [user_short_info] ([uid], [name], [img_url]) VALUES (?, ?, ?);",
              statements[OPERATION_TYPE_INSERT].out()) != SQLITE_OK ||
      Prepare("UPDATE [user_short_info] SET [name] = ?, [img_url] = ? WHERE [uid] = ?;",
              statements[OPERATION_TYPE_UPDATE].out()) != SQLITE_OK ||
      Prepare("DELETE FROM [user_short_info] WHERE [uid] = ?;", statements[OPERATION_TYPE_DELETE].out()) !=
          SQLITE_OK) {
    return false;
  }
  // Each record on its own: one that fails changes nothing, the others stay.
  bool all = true;
  for (size_t i = 0; i < list.size(); ++i) {
    const uiadaptor::UserShortInfoData& r = list[i];
    const int op = r.operation_type;
    // Any other code would index outside `statements`; such a record is skipped and does not turn
    // the result false.
    if (op < OPERATION_TYPE_INSERT || op > OPERATION_TYPE_DELETE) continue;
    sqlite3_stmt* s = statements[op].get();
    const bool written = RunInTransaction(Connection::kUser, [&] {
      // The value order follows the placeholders: uid comes first for the INSERT but last for the
      // UPDATE, where it belongs to the WHERE clause.
      const bool bound = op == OPERATION_TYPE_INSERT   ? BindRow(s, {r.uid, r.name, r.img_url})
                         : op == OPERATION_TYPE_UPDATE ? BindRow(s, {r.name, r.img_url, r.uid})
                                                       : BindRow(s, {r.uid});
      // A failed bind skips the step, so a half-bound row is never written. The reset readies the
      // statement for the next record. An update or delete that matches no row still counts as
      // written.
      return bound && StepAndReset(Connection::kUser, s);
    });
    if (!written) {
      WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: record %zu (uid %d, operation %d) not written", kName, i,
                    r.uid, op);
      all = false;
    }
  }
  return all;
}

bool DatabaseUtil::GetUserShortInfoCache(int uid, const std::vector<int>& uids,
                                         std::vector<uiadaptor::UserShortInfoData>* list) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,uid_list.size():%u ", "util::DatabaseUtil::GetUserShortInfoCache",
                static_cast<unsigned>(uid), static_cast<unsigned>(uids.size()));
  std::lock_guard<std::mutex> hold(lock_);
  std::string sql = "SELECT [_id], [uid], [name], [img_url] FROM [user_short_info]";
  if (!uids.empty()) sql += " WHERE [uid] IN (" + detail::DecimalList(uids) + ")";
  sql += " ORDER BY [uid] DESC;";
  // The 3 leaves out the leading `_id`, and the cursor's indexes do too: 0 is uid, 1 is name, 2 is
  // img_url. A new column must change the SELECT and this count together.
  return ReadRows(Connection::kUser, "user_short_info", sql, 3, [&](RowCursor& row) {
    uiadaptor::UserShortInfoData user;
    user.uid = row.Int(0);
    user.name = row.Text(1);
    user.img_url = row.Text(2);
    user.operation_type = OPERATION_TYPE_INSERT;
    // Checked after all the reads, so a row with an unconvertible value is left out whole. Rows
    // are added to what `list` already holds.
    if (row.ok()) list->push_back(std::move(user));
  });
}

}  // namespace util

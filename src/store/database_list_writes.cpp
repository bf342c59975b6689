// The shared steps of the table writers: binding a row of values and writing
// a list of records in one transaction. Runs under the store lock taken by a
// public operation.
#include <sqlite3.h>

#include "common/log_manager.h"
#include "store/database_util.h"
#include "store/detail/sql_statement.h"
#include "store/detail/sql_value.h"

namespace util {

// Binds the values to consecutive placeholders from `first` on, so a second call can go on where
// the first ended. It stops at the first failure; the caller must then not run the statement.
bool DatabaseUtil::BindRow(sqlite3_stmt* statement, std::initializer_list<detail::SqlValue> values, int first) {
  int index = first;
  for (const detail::SqlValue& value : values) {
    const int rc = value.is_integer() ? BindInt(statement, index, value.integer())
                                      : BindText(statement, index, value.text());
    if (rc != SQLITE_OK) return false;
    ++index;
  }
  return true;
}

// Opens the user database and runs WriteRecords in one transaction. The count of changed rows
// separates kStored from kNothingNew, and it is looked at only after the commit, since a failed
// transaction stores nothing.
CacheWriteResult DatabaseUtil::WriteRecordList(const char* name, const char* const (&sql)[3], size_t count,
                                  const std::function<int(size_t)>& operation,
                                  const std::function<bool(size_t, int, sqlite3_stmt*)>& bind) {
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", name);
    return CacheWriteResult::kFailed;
  }
  int changed = 0;
  const bool committed =
      RunInTransaction(Connection::kUser, [&] { return WriteRecords(name, sql, count, operation, bind, &changed); });
  if (!committed) return CacheWriteResult::kFailed;
  return changed > 0 ? CacheWriteResult::kStored : CacheWriteResult::kNothingNew;
}

// Needs an open database and a transaction of the caller. `sql` is indexed by operation type, so
// its order must be insert, update, delete.
bool DatabaseUtil::WriteRecords(const char* name, const char* const (&sql)[3], size_t count,
                                const std::function<int(size_t)>& operation,
                                const std::function<bool(size_t, int, sqlite3_stmt*)>& bind, int* changed) {
  detail::SqlStatement statements[3];
  for (int op = OPERATION_TYPE_INSERT; op <= OPERATION_TYPE_DELETE; ++op) {
    if (Prepare(sql[op], statements[op].out()) != SQLITE_OK) return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const int op = operation(i);
    // A record with another operation is passed over without failing the list; the check also
    // keeps `op` inside the array.
    if (op < OPERATION_TYPE_INSERT || op > OPERATION_TYPE_DELETE) continue;
    sqlite3_stmt* statement = statements[op].get();
    if (!bind(i, op, statement) || !StepAndReset(Connection::kUser, statement)) {
      WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: record %zu (operation %d) failed: %s; nothing written", name,
                    i, op, sqlite3_errmsg(user_db_));
      return false;
    }
    // sqlite3_changes speaks of the latest write only, so it is added up after each record. An
    // update or delete that matched no row adds 0.
    if (changed) *changed += sqlite3_changes(user_db_);
  }
  return true;
}

}  // namespace util

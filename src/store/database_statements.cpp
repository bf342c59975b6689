// Transactions, statement wrappers and the shared read pattern of the store.
// Everything here runs under the store lock taken by a public operation.
#include <sqlite3.h>

#include "common/log_manager.h"
#include "store/database_util.h"
#include "store/row_cursor.h"

namespace util {
namespace {

// Wraps the SQLite calls on the common and the user connection and logs their failures.
// Transactions take two paths: ExecuteScript sends a whole text between BEGIN and COMMIT, while
// RunInTransaction runs a callback between prepared statements that are kept for reuse. Single
// statements go through prepare, bind and step wrappers, and ReadRows loads a full result and
// passes it to a callback row by row. The kept statements belong to their connection and have to
// be finalized before it closes, since sqlite3_close refuses a connection that still has some.
bool Fine(int rc) { return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE; }

}  // namespace

// ---- script transactions ----

bool DatabaseUtil::ExecuteScript(Connection which, const std::string& script) {
  sqlite3* db = which == Connection::kCommon ? common_db_ : user_db_;
  if (db == nullptr) return false;
  // The script has to end its last statement with a semicolon and must not contain a BEGIN of its
  // own, because the text is joined as it stands.
  std::string text = " BEGIN ; " + script + " COMMIT; ";
  WriteLevelLog(LOG_LEVEL_DEBUG, "sql_transaction:%s ", text.c_str());
  // Logs the failure of `text` the way each connection reports it.
  auto report = [&](int rc, char* error) {
    if (which == Connection::kUser) {
      WriteLevelLog(LOG_LEVEL_DEBUG, "Error in statement transaction(err code :%u):%s\r\n",
                    static_cast<unsigned>(rc), text.c_str());
    } else {
      WriteLevelLog(LOG_LEVEL_DEBUG, "Error in statement transaction:%s\r\n", text.c_str());
    }
    if (error != nullptr) WriteLevelLog(LOG_LEVEL_DEBUG, "Error:%s ", error);
    // The message was allocated by SQLite and has to be freed by it; null is accepted.
    sqlite3_free(error);
  };
  char* error = nullptr;
  // Execution stops at the first statement that fails, so COMMIT is then not reached and the
  // transaction stays open until the ROLLBACK below.
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
  if (rc == SQLITE_OK) {
    sqlite3_free(error);
    return true;
  }
  report(rc, error);
  // If BEGIN itself failed because a transaction was already open, this ends that outer one.
  // Scripts therefore must not be run inside RunInTransaction on the same connection.
  text = " ROLLBACK ; ";
  WriteLevelLog(LOG_LEVEL_DEBUG, "sql_transaction rollback:%s ", text.c_str());
  error = nullptr;
  rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    report(rc, error);
  } else {
    sqlite3_free(error);
  }
  // A rollback that worked still means that the script was not applied.
  return false;
}

bool DatabaseUtil::ExecuteSqlTransaction(const std::string& script) {
  return ExecuteScript(Connection::kUser, script);
}

bool DatabaseUtil::ExecuteSqlTransactionInCommon(const std::string& script) {
  return ExecuteScript(Connection::kCommon, script);
}

// ---- the prepared BEGIN, COMMIT and ROLLBACK of each connection ----

namespace {

// Prepares the three statements on `db`; all or none.
bool PrepareBasic(sqlite3* db, sqlite3_stmt** begin, sqlite3_stmt** commit, sqlite3_stmt** rollback,
                  const char* name) {
  // Checking `begin` alone is enough, because a failed attempt below clears all three and they are
  // set together.
  if (*begin != nullptr) return true;
  if (db != nullptr && sqlite3_prepare_v2(db, "BEGIN;", -1, begin, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "COMMIT;", -1, commit, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "ROLLBACK;", -1, rollback, nullptr) == SQLITE_OK) {
    return true;
  }
  // Some of the three may have been prepared before the failure. Finalizing a null statement does
  // nothing, so the loop needs no check.
  for (sqlite3_stmt** s : {begin, commit, rollback}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: sqlite3_prepare_v2 failed", name);
  return false;
}

// Clearing the pointers makes the next StepBasic prepare them again, so none is used on a
// connection opened later.
void FinalizeAll(sqlite3_stmt** begin, sqlite3_stmt** commit, sqlite3_stmt** rollback) {
  for (sqlite3_stmt** s : {begin, commit, rollback}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

}  // namespace

bool DatabaseUtil::init_basic_sqlmts() {
  return PrepareBasic(user_db_, &begin_, &commit_, &rollback_, "util::DatabaseUtil::init_basic_sqlmts");
}

bool DatabaseUtil::init_basic_sqlmts_common() {
  return PrepareBasic(common_db_, &begin_common_, &commit_common_, &rollback_common_,
                      "util::DatabaseUtil::init_basic_sqlmts_common");
}

void DatabaseUtil::FinalizeBasicStatements() { FinalizeAll(&begin_, &commit_, &rollback_); }

void DatabaseUtil::FinalizeBasicStatementsInCommon() {
  FinalizeAll(&begin_common_, &commit_common_, &rollback_common_);
}

// Takes a pointer to the member and not its value, because the statement may still be null at the
// time of the call and is filled in only by the init call below.
bool DatabaseUtil::StepBasic(Connection which, sqlite3_stmt* DatabaseUtil::*statement,
                             const char* name) {
  try {
    const bool user = which == Connection::kUser;
    // The user database is opened on demand; the common one has to be open already.
    if (user ? !EnsureUserDatabaseOpen() : common_db_ == nullptr) return false;
    if (this->*statement == nullptr && !(user ? init_basic_sqlmts() : init_basic_sqlmts_common())) {
      return false;
    }
    const int step = sqlite3_step(this->*statement);
    // A statement has to be reset before it can run again. The reset follows a failed step as
    // well, so that the kept statement is ready for the next transaction.
    const int reset = sqlite3_reset(this->*statement);
    if (Fine(step) && Fine(reset)) return true;
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error code :%u", name,
                  static_cast<unsigned>(Fine(step) ? reset : step));
    return false;
  } catch (...) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' exception cattched ", name);
    return false;
  }
}

bool DatabaseUtil::Begin_transaction() {
  return StepBasic(Connection::kUser, &DatabaseUtil::begin_, "util::DatabaseUtil::Begin_transaction");
}

bool DatabaseUtil::Commit_transaction() {
  return StepBasic(Connection::kUser, &DatabaseUtil::commit_, "util::DatabaseUtil::Commit_transaction");
}

bool DatabaseUtil::RollBack_transaction() {
  return StepBasic(Connection::kUser, &DatabaseUtil::rollback_,
                   "util::DatabaseUtil::RollBack_transaction");
}

bool DatabaseUtil::Begin_transaction_in_common() {
  return StepBasic(Connection::kCommon, &DatabaseUtil::begin_common_,
                   "util::DatabaseUtil::Begin_transaction_in_common");
}

bool DatabaseUtil::Commit_transaction_in_common() {
  return StepBasic(Connection::kCommon, &DatabaseUtil::commit_common_,
                   "util::DatabaseUtil::Commit_transaction_in_common");
}

bool DatabaseUtil::RollBack_transaction_in_common() {
  return StepBasic(Connection::kCommon, &DatabaseUtil::rollback_common_,
                   "util::DatabaseUtil::RollBack_transaction_in_common");
}

// Commits only if `body` returns true; false or an exception rolls back, and the exception goes no
// further. `body` must not begin a transaction on the same connection, since SQLite does not nest
// BEGIN.
bool DatabaseUtil::RunInTransaction(Connection which, const std::function<bool()>& body) {
  const bool common = which == Connection::kCommon;
  auto rollback = [&] { (void)(common ? RollBack_transaction_in_common() : RollBack_transaction()); };
  if (!(common ? Begin_transaction_in_common() : Begin_transaction())) {
    // Clears a transaction that may have been left open and made BEGIN fail, so that the next
    // attempt can start.
    rollback();
    return false;
  }
  bool done = false;
  try {
    done = body();
  } catch (...) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' exception cattched ", "util::DatabaseUtil::RunInTransaction");
    done = false;
  }
  // COMMIT can fail and leave the transaction open, for instance while another connection is
  // reading, so that case is rolled back too.
  if (!done || !(common ? Commit_transaction_in_common() : Commit_transaction())) {
    rollback();
    return false;
  }
  return true;
}

// ---- statement wrappers ----

int DatabaseUtil::Prepare(const std::string& sql, sqlite3_stmt** statement) {
  static const char kName[] = "util::DatabaseUtil::Prepare";
  // The user database is opened here if needed. On failure `*statement` is not touched and the
  // result is 1, which equals SQLITE_ERROR, so callers need only compare with SQLITE_OK.
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: db is not open\nsql:%s", kName, sql.c_str());
    return 1;
  }
  // No tail pointer is passed, so if `sql` holds several statements only the first is compiled.
  const int rc = sqlite3_prepare_v2(user_db_, sql.c_str(), static_cast<int>(sql.size()), statement, nullptr);
  if (rc != SQLITE_OK) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: sqlite3_prepare_v2 failed,error code: %u\nsql:%s",
                  kName, static_cast<unsigned>(rc), sql.c_str());
  }
  return rc;
}

int DatabaseUtil::PrepareInCommon(const std::string& sql, sqlite3_stmt** statement) {
  static const char kName[] = "util::DatabaseUtil::PrepareInCommon";
  if (common_db_ == nullptr) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: db is not open\nsql:%s", kName, sql.c_str());
    return 1;
  }
  const int rc =
      sqlite3_prepare_v2(common_db_, sql.c_str(), static_cast<int>(sql.size()), statement, nullptr);
  WriteLevelLog(LOG_LEVEL_DEBUG, "funs: '%s' :sqlite3_prepare_v2 ,ret code: %u, \nsql:%s", kName,
                static_cast<unsigned>(rc), sql.c_str());
  if (rc != SQLITE_OK) {
    WriteLevelLog(LOG_LEVEL_WARNING,
                  "funs: '%s' error: sqlite3_prepare_v2 failed,error code: %u, error msg %s:\nsql:%s",
                  kName, static_cast<unsigned>(rc), sqlite3_errmsg(common_db_), sql.c_str());
  }
  return rc;
}

int DatabaseUtil::PrepareOn(Connection which, const std::string& sql, sqlite3_stmt** statement) {
  return which == Connection::kCommon ? PrepareInCommon(sql, statement) : Prepare(sql, statement);
}

// Places count from 1, as SQLite has it; a place outside the statement gives an error code.
int DatabaseUtil::BindInt(sqlite3_stmt* statement, int index, int value) {
  static const char kName[] = "util::DatabaseUtil::BindInt";
  if (statement == nullptr) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: db is not open", kName);
    return 1;
  }
  const int rc = sqlite3_bind_int(statement, index, value);
  if (rc != SQLITE_OK) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: sqlite3_bind_int failed,npos = %u, value = %d,error code: %u",
                  kName, static_cast<unsigned>(index), value, static_cast<unsigned>(rc));
  }
  return rc;
}

// With `secret` set, a failure is logged without the text itself.
int DatabaseUtil::BindText(sqlite3_stmt* statement, int index, const std::string& text, bool secret) {
  static const char kName[] = "util::DatabaseUtil::BindText";
  if (statement == nullptr) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: db is not open", kName);
    return 1;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers rely on this when they bind a
  // temporary, as IsTableColumnExist does with the bracketed name.
  const int rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) {
    if (secret) {
      WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: sqlite3_bind_text failed,npos = %u,error code: %u",
                    kName, static_cast<unsigned>(index), static_cast<unsigned>(rc));
    } else {
      WriteLevelLog(LOG_LEVEL_WARNING,
                    "funs: '%s' error: sqlite3_bind_text failed,npos = %u, text = %s,error code: %u", kName,
                    static_cast<unsigned>(index), text.c_str(), static_cast<unsigned>(rc));
    }
  }
  return rc;
}

namespace {

// Steps once; SQLITE_OK, SQLITE_ROW and SQLITE_DONE come back as they are,
// any other code is logged under `name`.
int StepLogged(bool usable, sqlite3_stmt* statement, const char* name) {
  if (!usable || statement == nullptr) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: db is not open", name);
    return 1;
  }
  const int rc = sqlite3_step(statement);
  if (!Fine(rc)) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: sqlite3_step failed,error code: %u", name,
                  static_cast<unsigned>(rc));
  }
  return rc;
}

}  // namespace

int DatabaseUtil::Step(sqlite3_stmt* statement) {
  return StepLogged(EnsureUserDatabaseOpen(), statement, "util::DatabaseUtil::Step");
}

int DatabaseUtil::StepInCommon(sqlite3_stmt* statement) {
  return StepLogged(common_db_ != nullptr, statement, "util::DatabaseUtil::StepInCommon");
}

// Meant for statements whose rows are not needed, since the reset discards the current row. It
// also runs after a failed step, and a null statement counts as a failure.
bool DatabaseUtil::StepAndReset(Connection which, sqlite3_stmt* statement) {
  const int step = which == Connection::kCommon ? StepInCommon(statement) : Step(statement);
  const int reset = statement != nullptr ? sqlite3_reset(statement) : 1;
  return Fine(step) && reset == SQLITE_OK;
}

// The caller owns `*result` and `*error` and has to release them with sqlite3_free_table and
// sqlite3_free. `rows` and `columns` must not be null, as the error log reads them.
int DatabaseUtil::GetTable(sqlite3* db, const std::string& sql, char*** result, int* rows,
                           int* columns, char** error) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "sql execute :[%s]", sql.c_str());
  const int rc = sqlite3_get_table(db, sql.c_str(), result, rows, columns, error);
  if (rc != SQLITE_OK) {
    WriteLevelLog(LOG_LEVEL_WARNING, "sql execute error:[%s]", sql.c_str());
    WriteLevelLog(LOG_LEVEL_WARNING, "sql execute ret:\r\nnret = %d, nrow = %d,ncol = %d", rc, *rows,
                  *columns);
  }
  return rc;
}

// Every query has to select `_id` first; `columns` counts only those after it.
bool DatabaseUtil::ReadRows(Connection which, const char* table, const std::string& sql, int columns,
                            const std::function<void(RowCursor&)>& row) {
  static const char kName[] = "util::DatabaseUtil::ReadRows";
  sqlite3* db = Handle(which);
  if (db == nullptr) return false;
  char** result = nullptr;
  char* error = nullptr;
  int rows = 0;
  int got_columns = 0;
  if (GetTable(db, sql, &result, &rows, &got_columns, &error) != SQLITE_OK) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "Error in statement:%s ,\r\n[%s]", error != nullptr ? error : "",
                  sql.c_str());
    // Both are released on failure as well; SQLite accepts null for either.
    sqlite3_free(error);
    sqlite3_free_table(result);
    return false;
  }
  bool ok = true;
  // An empty result reports no columns at all, so the count is compared only when there are rows.
  if (rows > 0 && got_columns != columns + 1) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: %d columns from %s, %d expected", kName,
                  got_columns, table, columns + 1);
    ok = false;
  }
  // Row 0 of the table holds the column names, so the data starts at 1.
  for (int r = 1; ok && r <= rows; ++r) {
    // The table is one flat array. With 23 columns, row 2 starts at entry 46, which is its `_id`,
    // and the cursor starts at 47. The table is freed after the loop, so pointers into it must not
    // be kept.
    const char* const* values = result + static_cast<size_t>(r) * static_cast<size_t>(got_columns);
    RowCursor cursor(values + 1, columns);
    try {
      row(cursor);
    } catch (const std::exception& e) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), kName);
      // Leaves the loop and not the function, so that the table is still freed. Rows already
      // handed over stay with the caller.
      ok = false;
      break;
    }
    // A damaged row is only logged; `ok` stays true and reading goes on with the next one.
    if (!cursor.ok()) {
      WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' warning: row _id %s of table %s skipped, column %d unreadable",
                    kName, values[0] != nullptr ? values[0] : "NULL", table, cursor.damaged_column() + 1);
    }
  }
  sqlite3_free_table(result);
  return ok;
}

}  // namespace util

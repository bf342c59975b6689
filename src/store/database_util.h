// util::DatabaseUtil: the client's local store. Two SQLite databases: the
// common one (orv_common.db in the base folder: settings, the accounts that
// signed in on this machine) and one per signed-in user
// (<base>/<uid>/database/<uid>.db: the caches of organisation, sessions,
// messages and file locations).
//
// Threads: one instance serves every thread. Each public operation takes the
// store lock for its whole run and blocks on SQLite (at most the busy time-out
// while another process holds the file). The private helpers below run only
// inside such an operation and never take the lock; the lock is not recursive,
// so no public operation calls another one.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "records/account_data.h"
#include "records/msg_data.h"
#include "records/organization_data.h"
#include "records/session_data.h"

struct sqlite3;
struct sqlite3_stmt;

namespace util {

// What a list writer does with a record's row (its operation_type).
enum RowOperationType {
  OPERATION_TYPE_INSERT = 0,
  OPERATION_TYPE_UPDATE = 1,
  OPERATION_TYPE_DELETE = 2,
};

// What a list writer of sessions or messages did. A scoped enum, so that a
// condition such as `if (UpdateSessionCache(...))` does not compile: stored is
// the zero value. The business layer passes kFailed on as its own "store not
// updated" code (CacheWriteCode).
enum class CacheWriteResult {
  kStored = 0,       // committed; at least one row was inserted, changed or deleted
  kNothingNew = 1,   // committed, no row changed: an empty list, only skipped
                     // records, or updates and deletes that found no row
  kFailed = -994,    // nothing of the list was written
};
// The result as the business layer's integer code (0, 1 or -994).
constexpr int CacheWriteCode(CacheWriteResult result) { return static_cast<int>(result); }

// A column that the upgrade adds to an older file.
struct TableColumnInfo {
  enum Type { kInteger = 1, kText = 2 };
  std::string name;
  int type = kInteger;
  bool not_null = false;
  std::string default_text;  // used for kText when not_null
  int default_int = 0;       // used for kInteger when not_null
};

class RowCursor;
namespace detail {
class SqlValue;
}  // namespace detail

class DatabaseUtil {
 public:
  static constexpr int kDefaultBusyTimeoutMillis = 2000;

  DatabaseUtil();
  ~DatabaseUtil();
  DatabaseUtil(const DatabaseUtil&) = delete;
  DatabaseUtil& operator=(const DatabaseUtil&) = delete;

  // The process-wide instance, set by the adaptor that creates it.
  static std::shared_ptr<DatabaseUtil> GetInstance();
  static void SetInstance(std::shared_ptr<DatabaseUtil> instance);

  // Set once, before OpenCommonDatabase. The folder is not created here.
  void SetBaseFolder(const std::string& folder);
  std::string GetBaseFolder() const;
  // How long a statement waits for another process that holds the file
  // (milliseconds, default 2 s). Applies to both connections, also open ones.
  void SetBusyTimeoutMillis(int millis);
  std::string GetCommonDatabasePath() const;
  std::string GetUserDatabasePath() const;

  // Opens (creating when missing) orv_common.db, creates its tables and adds
  // the columns an older file lacks. False, with an ERROR line, when the file
  // cannot be opened or upgraded.
  [[nodiscard]] bool OpenCommonDatabase();
  // Closes the database of an earlier sign-in, then opens (creating folders
  // and file when missing) the database of `uid`, creates its tables, marks
  // messages left sending or receiving as failed and adds missing columns.
  [[nodiscard]] bool OpenUserDatabase(int uid);

  // ---- configuration rows (common database) ----

  // True and the value (NULL reads "") when the key has a row.
  [[nodiscard]] bool GetConfiguration(const std::string& key, std::string* value);
  [[nodiscard]] bool InsertConfiguration(const std::string& key, const std::string& value);
  // True also when no row has the key (nothing changes then).
  [[nodiscard]] bool UpdateConfiguration(const std::string& key, const std::string& value);
  // Writes each key's row in order (updated when it has one, else inserted),
  // all in one transaction: true only when it committed.
  [[nodiscard]] bool WriteConfigurations(const std::vector<std::pair<std::string, std::string>>& rows);

  // ---- accounts (common database) ----

  // Writes the account row by `operation` (OPERATION_TYPE_*), and with
  // `with_companies` its company rows, all in one transaction: true only when
  // it committed. Another operation code writes no account row; the company
  // rows are then written in a transaction of their own.
  [[nodiscard]] bool UpdateLogonUser(int operation, bool with_companies,
                                     const uiadaptor::LogonUserData& record);
  // Appends every account, newest sign-in first, each with its companies.
  [[nodiscard]] bool GetLogonUserList(std::vector<uiadaptor::LogonUserData>* list);

  // ---- sessions, messages and file locations (user database) ----
  // The uid of these operations is the signed-in user's; it only goes to the log.
  // "The session rule" below: `session_id` equals the given session id, or
  // `session_id` is 0 and `two_man_session_id` equals the given two-man id (a
  // message kept before the server created its session); with a session id
  // of 0 only the second half applies.

  // Writes the sessions in one transaction, each by its operation_type (an
  // insert stores every column; an update never changes the two-person flag;
  // update and delete find the row by session_id and two_man_session_id; any
  // other code skips the record). At the first failing record nothing is kept.
  [[nodiscard]] CacheWriteResult UpdateSessionCache(int uid, const std::vector<uiadaptor::SessionData>& list);
  // Appends the sessions with those ids (every session when `ids` is empty),
  // latest message first. False when the database or the query fails.
  [[nodiscard]] bool GetSessionCache(int uid, const std::vector<int>& ids,
                                     std::vector<uiadaptor::SessionData>* list);
  // Deletes the messages and the row of a session (by the session rule; the
  // zero-id half only when `two_man_session_id` is above 0) in one
  // transaction. File locations stay. True when it committed.
  [[nodiscard]] bool RemoveSessionAndMessageCache(int uid, int session_id, int two_man_session_id);
  // Writes the messages in one transaction, each by its operation_type; update
  // and delete find the row by the session rule and (pre_msg_id,
  // pre_msg_unsent_seq), so an update moves a message to its current key. An
  // empty body is stored as the serialised content items.
  [[nodiscard]] CacheWriteResult UpdateMessageCache(int uid, const std::vector<uiadaptor::MsgData>& list);
  // Appends one page of a session's history next to the reference key
  // (`msg_id`, `unsent_msg_seq`), the reference itself included when stored:
  // backward the older messages, forward the newer ones; at most `count`;
  // newest first either way. A count of 0 or less gives no page and true.
  [[nodiscard]] bool GetMessageDataCache(int uid, int session_id, int two_man_session_id, int msg_id,
                                         int unsent_msg_seq, int count, bool forward,
                                         std::vector<uiadaptor::MsgData>* list);
  // The message with that key, or the newest of the session when the key is
  // (0, 0). False when no row matches or both session ids are 0.
  [[nodiscard]] bool GetMessageCache(int uid, int session_id, int two_man_session_id, int msg_id,
                                     int unsent_msg_seq, uiadaptor::MsgData* message);
  // The msg_id of the newest server message of the session that another user sent.
  [[nodiscard]] bool GetFirstRecivedMessageIdFromOneSession(int uid, int session_id, int* msg_id);
  // The file location of one message (session rule and key). False when none.
  [[nodiscard]] bool GetLocalFilePathMappingCache(int uid, int session_id, int two_man_session_id,
                                                  int msg_id, int unsent_msg_seq,
                                                  uiadaptor::LocalFilePathMappingData* record);
  // Inserts, updates or deletes one file location (`operation` is an
  // OPERATION_TYPE_*); update and delete find the row by the session rule and
  // the pre key when either half of it is non-zero, else the record's own key.
  [[nodiscard]] bool UpdateLocalFilePathMappingCache(int operation,
                                                     const uiadaptor::LocalFilePathMappingData& record);

  // ---- organisation and short user records (user database) ----

  // Inserts the company or updates the row with its cid (look-up and write
  // in one hold of the store lock).
  [[nodiscard]] bool UpdateCompanyCache(const uiadaptor::CompanyData& record);
  // False when the company is not stored.
  [[nodiscard]] bool GetCompanyCache(int cid, uiadaptor::CompanyData* record);
  // Appends every person of every company, by uid and then cid.
  [[nodiscard]] bool GetCompanyUserCache(std::vector<uiadaptor::CompanyUserData>* list);
  // One transaction, each record by its operation_type, found by uid and cid.
  // An update keeps user_status, short_phone and version.
  [[nodiscard]] bool UpdateCompanyUserCache(const std::vector<uiadaptor::CompanyUserData>& list);
  // Appends the departments of one company, by pid.
  [[nodiscard]] bool GetDepartmentCache(int cid, std::vector<uiadaptor::DepartmentData>* list);
  // One transaction, each record by its operation_type, found by pid and cid.
  [[nodiscard]] bool UpdateDepartment(int uid, const std::vector<uiadaptor::DepartmentData>& list);
  // Each record in a transaction of its own, found by uid: a failing record
  // changes nothing and the others stay. False when any record failed.
  [[nodiscard]] bool UpdateUserShortInfoCache(int uid, const std::vector<uiadaptor::UserShortInfoData>& list);
  // Appends the records of those uids (everybody when `uids` is empty),
  // highest uid first; each read back as OPERATION_TYPE_INSERT.
  [[nodiscard]] bool GetUserShortInfoCache(int uid, const std::vector<int>& uids,
                                           std::vector<uiadaptor::UserShortInfoData>* list);
  // Deletes the persons with a uid above 0 and the departments with a pid
  // above 0, in one transaction. Companies and short records stay.
  [[nodiscard]] bool CleanOrgnizationData();
  // The writes of one organisation merge under one hold of the store lock and
  // in one transaction: the clean of CleanOrgnizationData first when `clean`,
  // then every company (inserted or updated by cid), the persons and the
  // departments by their operation_type. Any failure rolls all of it back.
  [[nodiscard]] bool StoreOrganizationMerge(int uid, bool clean, const std::vector<uiadaptor::CompanyData>& companies,
                                            const std::vector<uiadaptor::CompanyUserData>& users,
                                            const std::vector<uiadaptor::DepartmentData>& departments);

  // ---- schema texts (CREATE TABLE and CREATE INDEX of one user table) ----

  static std::string BuildCompanyUserCacheTableSql(const std::string& table);
  static std::string BuildDepartmentCacheTableSql(const std::string& table);
  static std::string BuildCompanyCacheTableSql(const std::string& table);
  static std::string BuildSessionTableSql(const std::string& table);
  static std::string BuildUserShortInfoTableSql(const std::string& table);
  static std::string BuildMessageTableSql(const std::string& table);
  static std::string BuildLocalFilePathMappingTableSql(const std::string& table);
  // Appends the start-up fix-up: sending (1) becomes send failed (2),
  // receiving (4) becomes receive failed (5).
  static void BuildSendingStatusResetSql(std::string* sql);

 private:
  // Table operations are members declared above and written in their own
  // database_<tables>.cpp: a writer prepares its statements
  // (detail::SqlStatement), binds every value and runs them in
  // RunInTransaction; a reader selects `_id` first and goes through ReadRows.
  enum class Connection { kCommon, kUser };

  // ---- connections (database_util.cpp) ----
  bool OpenConnection(const std::string& path, bool secure_delete, sqlite3** db);
  void CloseUserConnection();
  void CloseCommonConnection();
  bool EnsureUserDatabaseOpen();
  sqlite3* Handle(Connection which);

  // ---- transactions (database_statements.cpp) ----
  bool ExecuteScript(Connection which, const std::string& script);
  bool StepBasic(Connection which, sqlite3_stmt* DatabaseUtil::*statement, const char* name);
  bool ExecuteSqlTransaction(const std::string& script);
  bool ExecuteSqlTransactionInCommon(const std::string& script);
  bool Begin_transaction();
  bool Commit_transaction();
  bool RollBack_transaction();
  bool Begin_transaction_in_common();
  bool Commit_transaction_in_common();
  bool RollBack_transaction_in_common();
  bool init_basic_sqlmts();
  bool init_basic_sqlmts_common();
  void FinalizeBasicStatements();
  void FinalizeBasicStatementsInCommon();
  // Begins a transaction, runs `body`, and commits when it returned true;
  // rolls back otherwise. True exactly when the commit succeeded.
  bool RunInTransaction(Connection which, const std::function<bool()>& body);

  // ---- statement wrappers: the SQLite code, or 1 without connection/statement ----
  int Prepare(const std::string& sql, sqlite3_stmt** statement);
  int PrepareInCommon(const std::string& sql, sqlite3_stmt** statement);
  int PrepareOn(Connection which, const std::string& sql, sqlite3_stmt** statement);
  int BindInt(sqlite3_stmt* statement, int index, int value);
  // A `secret` text never appears in the log.
  int BindText(sqlite3_stmt* statement, int index, const std::string& text, bool secret = false);
  int Step(sqlite3_stmt* statement);
  int StepInCommon(sqlite3_stmt* statement);
  // Steps once and resets: true when neither reported anything but
  // SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
  bool StepAndReset(Connection which, sqlite3_stmt* statement);
  int GetTable(sqlite3* db, const std::string& sql, char*** result, int* rows, int* columns,
               char** error);
  // The read pattern: runs `sql`, whose first column is `_id` followed by
  // `columns` further columns, and hands each row to `row`. A row with a value
  // that does not convert is skipped with a WARNING naming `table` and its
  // `_id`. False when the query fails or gives another column count.
  bool ReadRows(Connection which, const char* table, const std::string& sql, int columns,
                const std::function<void(RowCursor&)>& row);

  // ---- schema and upgrade (database_schema.cpp) ----
  static std::string BuildCommonSchemaSql();
  static std::string BuildUserSchemaSql();
  bool IsTableColumnExist(int database, const std::string& table, const std::string& column);
  bool AddTableColumn(int database, const TableColumnInfo& column, const std::string& table);
  bool UpgradeCommonDatabase();
  bool UpgradeUserDatabase(int uid);

  // ---- configuration rows (database_configuration.cpp); takes the lock ----
  bool WriteConfigurationRow(const char* sql, const std::string& first, const std::string& second,
                             const std::string& third);

  // ---- account rows (database_accounts.cpp); lock held by the caller ----
  bool GetLogonUserCompanyInfo(int uid, int cid, std::vector<uiadaptor::LogonCompanyData>* list);
  bool UpdatLogonUserCompanyInfo(int uid, int cid, const uiadaptor::LogonCompanyData& company);
  bool WriteLogonUserRow(int operation, const uiadaptor::LogonUserData& record);

  // ---- row writes (database_list_writes.cpp) ----
  // Binds `values` to the parameters `first`, `first` + 1, ... of `statement`;
  // false at the first failure.
  bool BindRow(sqlite3_stmt* statement, std::initializer_list<detail::SqlValue> values, int first = 1);
  // Prepares `sql` (the INSERT, UPDATE and DELETE, by operation code) and
  // writes `count` records in one transaction: `operation(i)` picks the
  // statement of record i (another code skips it), `bind(i, operation,
  // statement)` binds its values. A CacheWriteResult.
  CacheWriteResult WriteRecordList(const char* name, const char* const (&sql)[3], size_t count,
                      const std::function<int(size_t)>& operation,
                      const std::function<bool(size_t, int, sqlite3_stmt*)>& bind);
  // The body of WriteRecordList, inside the caller's transaction: prepares the
  // three statements and writes the records, adding the rows changed to
  // `changed` (when given). False at the first failure.
  bool WriteRecords(const char* name, const char* const (&sql)[3], size_t count,
                    const std::function<int(size_t)>& operation,
                    const std::function<bool(size_t, int, sqlite3_stmt*)>& bind, int* changed);

  // ---- organisation rows (database_organisation.cpp); lock held, inside a
  // transaction of the caller; false at the first failure ----
  bool WriteCompanyRows(const std::vector<uiadaptor::CompanyData>& companies);
  bool WriteCompanyUserRows(const std::vector<uiadaptor::CompanyUserData>& list);
  bool WriteDepartmentRows(const std::vector<uiadaptor::DepartmentData>& list);
  bool CleanOrganisationRows();

  mutable std::mutex lock_;  // the store lock; guards every member below
  sqlite3* common_db_ = nullptr;
  std::string common_db_path_;
  std::string base_folder_;
  sqlite3* user_db_ = nullptr;
  std::string user_db_path_;
  int busy_timeout_millis_ = kDefaultBusyTimeoutMillis;
  bool owns_temp_directory_ = false;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* begin_common_ = nullptr;
  sqlite3_stmt* commit_common_ = nullptr;
  sqlite3_stmt* rollback_common_ = nullptr;
};

}  // namespace util

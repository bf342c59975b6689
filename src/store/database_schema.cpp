// The file format of both databases: tables, indexes, the start-up fix-up of
// interrupted sends, and the columns that the upgrade adds to older files.
#include <sqlite3.h>

#include <initializer_list>

#include "common/log_manager.h"
#include "store/database_util.h"
#include "store/detail/sql_statement.h"

namespace util {
namespace {

// Builds the SQL text that creates the tables and indexes of the two SQLite databases, and adds
// absent columns to files that already exist. The builders only return strings; the two schema
// functions join them into one script per database. Each CREATE says `if not exists`, so a script
// leaves an existing table as it stands. The upgrade functions bring in later columns instead: for
// each listed step they ask IsTableColumnExist and, when it says no, call AddTableColumn. The
// tables have to exist before an upgrade, because ALTER TABLE fails on a missing one.
struct ColumnDef {
  const char* name;
  const char* declaration;
};

// Table and column names go into SQL text (they cannot be bound): only plain
// identifiers are accepted.
bool IsPlainName(const std::string& name) {
  // An empty name is refused here because the loop below would let it pass.
  if (name.empty()) return false;
  for (const char c : name) {
    // Fixed ASCII ranges do not depend on the locale. A `]` in particular has to be refused, since
    // it would close the bracket that the builders put around the name. A leading digit may pass
    // because the name is used inside brackets.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// CREATE TABLE with `_id` first and every column name in brackets, which is
// how the upgrade recognises a column in the stored text.
std::string CreateTable(const std::string& table, std::initializer_list<ColumnDef> columns) {
  // SQLite compares only the table name for `if not exists`. A column added to a list below
  // therefore reaches new files alone; an older file gets it only through a step in
  // UpgradeCommonDatabase or UpgradeUserDatabase.
  std::string sql = "CREATE TABLE  if not exists [" + table +
                    "] ( [_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT";
  for (const ColumnDef& c : columns) {
    // The comma can lead every entry because `_id` already stands before the first one. The pair
    // {"uid", kIntUnique} becomes `, [uid] INTEGER UNIQUE NOT NULL`.
    sql += ", [";
    sql += c.name;
    sql += "] ";
    sql += c.declaration;
  }
  sql += " ); ";
  return sql;
}

// Joins the columns in the order given, which is also the sort order of the index. For
// logonuser_index with {"_id", "uid"} the text ends in `ON [logonuser]( [_id], [uid] ); `. An
// index that already has this name is kept with its old columns, so a changed list needs a new
// index name to take effect in existing files.
std::string CreateIndex(const std::string& index, const std::string& table,
                        std::initializer_list<const char*> columns) {
  std::string sql = "CREATE INDEX if not exists [" + index + "] ON [" + table + "](";
  bool first = true;
  for (const char* c : columns) {
    // Unlike the table text there is no fixed first entry, so the flag decides whether a comma is
    // needed.
    sql += first ? " [" : ", [";
    sql += c;
    sql += "]";
    first = false;
  }
  sql += " ); ";
  return sql;
}

// The builders of the user tables refuse a name that is not a plain identifier.
bool CheckTableName(const std::string& table, const char* builder) {
  // A refused name makes the builder return an empty string, which adds nothing when it is joined
  // into a script. The log line is then the only sign of the table that was left out.
  if (IsPlainName(table)) return true;
  WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: bad table name", builder);
  return false;
}

// None of these declarations has a DEFAULT clause, so an INSERT that leaves out a NOT NULL column
// fails. A new column of such a kind therefore has to be added to the insert statements as well.
const char kInt[] = "INTEGER NOT NULL";
const char kIntNull[] = "INTEGER NULL";
const char kIntUnique[] = "INTEGER UNIQUE NOT NULL";
const char kText[] = "TEXT NOT NULL";
const char kTextNull[] = "TEXT NULL";

}  // namespace

// `uid` is not unique here, so the same user can have several rows, for example one for each
// `cid`. The table name is a parameter and is used for the index name too, which keeps index names
// apart when the builder is called for different tables.
std::string DatabaseUtil::BuildCompanyUserCacheTableSql(const std::string& table) {
  if (!CheckTableName(table, "util::DatabaseUtil::BuildCompanyUserCacheTableSql")) return {};
  return CreateTable(table, {{"uid", kInt},
                             {"cid", kIntNull},
                             {"username", kTextNull},
                             {"user_status", kInt},
                             {"if_resign", kInt},
                             {"position", kTextNull},
                             {"ext_phone", kTextNull},
                             {"phone", kTextNull},
                             {"belongs_deparmentid_list", kTextNull},
                             {"search_string", kTextNull},
                             {"email", kTextNull},
                             {"personal_sig", kTextNull},
                             {"img_url", kTextNull},
                             {"mobile", kTextNull},
                             {"short_phone", kTextNull},
                             {"update_time", kTextNull},
                             {"version", kInt}}) +
         CreateIndex(table + "_index", table, {"_id", "uid", "cid"});
}

// UNIQUE on `cid` allows one row for each company; a second plain INSERT with the same value fails
// with a constraint error.
std::string DatabaseUtil::BuildCompanyCacheTableSql(const std::string& table) {
  if (!CheckTableName(table, "util::DatabaseUtil::BuildCompanyCacheTableSql")) return {};
  return CreateTable(table, {{"cid", kIntUnique},
                             {"full_name", kTextNull},
                             {"update_time", kTextNull},
                             {"short_name", kTextNull},
                             {"country", kTextNull},
                             {"province", kTextNull},
                             {"city", kTextNull},
                             {"address", kTextNull},
                             {"url", kTextNull},
                             {"manager", kTextNull},
                             {"phone", kTextNull},
                             {"postcode", kTextNull},
                             {"fax", kTextNull},
                             {"email", kTextNull},
                             {"version", kInt}}) +
         CreateIndex(table + "_index", table, {"_id", "cid"});
}

// Rows are unique by `pid`, while `cid` and `father_department_pid` may be NULL, so a row can be
// stored without either of them.
std::string DatabaseUtil::BuildDepartmentCacheTableSql(const std::string& table) {
  if (!CheckTableName(table, "util::DatabaseUtil::BuildDepartmentCacheTableSql")) return {};
  return CreateTable(table, {{"pid", kIntUnique},
                             {"cid", kIntNull},
                             {"name", kTextNull},
                             {"father_department_pid", kIntNull},
                             {"manager_uid_list", kTextNull},
                             {"version", kInt},
                             {"update_time", kTextNull}}) +
         CreateIndex(table + "_index", table, {"_id", "pid", "cid"});
}

// The column names have to agree with kSessionColumns and the UPDATE text in UpdateSessionCache,
// which spell them out again. The time columns are TEXT, so SQLite stores a number bound to them
// as its decimal digits and compares them as strings.
std::string DatabaseUtil::BuildSessionTableSql(const std::string& table) {
  if (!CheckTableName(table, "util::DatabaseUtil::BuildSessionTableSql")) return {};
  return CreateTable(table, {{"session_id", kIntUnique},
                             {"if_two_man_session", kInt},
                             {"two_man_session_id", kInt},
                             {"two_man_session_creator_uid", kIntNull},
                             {"two_man_session_acceptor_uid", kIntNull},
                             {"muti_persion_session_uid_list", kTextNull},
                             {"name", kTextNull},
                             {"unread_message_count", kInt},
                             {"message_type", kInt},
                             {"latest_message_text", kTextNull},
                             {"latest_message_date_time", kText},
                             {"last_message_id", kIntNull},
                             {"last_message_from_uid", kInt},
                             {"last_read_message_id", kIntNull},
                             {"if_stay_on_top", kInt},
                             {"search_string", kTextNull},
                             {"create_time", kText},
                             {"version", kInt},
                             {"local_last_read_message_id", kIntNull},
                             {"draft_content_text", kTextNull},
                             {"drafts_time_stamp", kText},
                             {"backup_session_name", kText}}) +
         CreateIndex(table + "_index", table, {"_id", "session_id", "two_man_session_id"});
}

std::string DatabaseUtil::BuildUserShortInfoTableSql(const std::string& table) {
  if (!CheckTableName(table, "util::DatabaseUtil::BuildUserShortInfoTableSql")) return {};
  return CreateTable(table, {{"uid", kIntUnique}, {"name", kTextNull}, {"img_url", kTextNull}}) +
         CreateIndex(table + "_index", table, {"_id", "uid"});
}

// A message is looked up by `msg_id` and `unsent_msg_seq` within one of the two session id
// columns. No UNIQUE covers that key, so the table itself accepts two rows with equal values, and
// keeping them single is up to the code that writes.
std::string DatabaseUtil::BuildMessageTableSql(const std::string& table) {
  if (!CheckTableName(table, "util::DatabaseUtil::BuildMessageTableSql")) return {};
  return CreateTable(table, {{"msg_id", kInt},
                             {"unsent_msg_seq", kInt},
                             {"session_id", kInt},
                             {"two_man_session_id", kInt},
                             {"session_type", kInt},
                             {"msg_type", kInt},
                             {"msg_from_uid", kInt},
                             {"msg_body", kTextNull},
                             {"msg_update_time", kTextNull},
                             {"sending_status", kInt},
                             {"if_has_previous_msg", kInt}}) +
         CreateIndex(table + "_index", table,
                     {"_id", "msg_id", "unsent_msg_seq", "session_id", "two_man_session_id"});
}

// The first four columns repeat the message key, so that a row can be matched to its message. No
// foreign key is declared, so deleting a message leaves the mapping row in place.
std::string DatabaseUtil::BuildLocalFilePathMappingTableSql(const std::string& table) {
  if (!CheckTableName(table, "util::DatabaseUtil::BuildLocalFilePathMappingTableSql")) return {};
  return CreateTable(table, {{"msg_id", kInt},
                             {"unsent_msg_seq", kInt},
                             {"session_id", kInt},
                             {"two_man_session_id", kInt},
                             {"store_id", kInt},
                             {"oss_url", kTextNull},
                             {"local_file_name", kTextNull},
                             {"local_full_path", kTextNull},
                             {"update_time", kTextNull}}) +
         CreateIndex(table + "_index", table,
                     {"_id", "msg_id", "unsent_msg_seq", "session_id", "two_man_session_id", "store_id"});
}

// Appends to `*sql` and keeps what is already there. Status 1 becomes 2 and status 4 becomes 5;
// neither result is a source value, so running the pair again changes nothing more. Every row in
// status 1 or 4 is taken without asking whether a send is still under way, so the script belongs
// to a moment when nothing is being sent.
void DatabaseUtil::BuildSendingStatusResetSql(std::string* sql) {
  *sql += "UPDATE [message] SET [sending_status] = 2 WHERE [sending_status] = 1; ";
  *sql += "UPDATE [message] SET [sending_status] = 5 WHERE [sending_status] = 4; ";
}

// The table names are literals, so they skip the name check. `logonuser` holds one row per `uid`,
// while `logon_company_user_info` leaves `uid` free to repeat, so one account can have rows for
// several companies. The `logonuser` columns that UpgradeCommonDatabase adds are declared here as
// well, and both places have to be kept in step.
std::string DatabaseUtil::BuildCommonSchemaSql() {
  return CreateTable("configuration",
                     {{"keyname", "TEXT UNIQUE NOT NULL"}, {"keyvalue", kTextNull}, {"update_datetime", kText}}) +
         CreateIndex("configuration_index", "configuration", {"keyname"}) +
         CreateTable("logonuser", {{"uid", kIntUnique},
                                   {"username", kTextNull},
                                   {"keycodemd5", kTextNull},
                                   {"last_logon_datetime", kTextNull},
                                   {"if_auto_logon", kInt},
                                   {"cid_list", kTextNull},
                                   {"if_is_admin", kInt},
                                   {"self_tag", kTextNull},
                                   {"version", kInt},
                                   {"last_get_session_list_time_stamp", kText},
                                   {"oa_url", kTextNull},
                                   {"last_get_orgnazation_time_stamp", kText}}) +
         CreateIndex("logonuser_index", "logonuser", {"uid"}) +
         CreateTable("logon_company_user_info", {{"uid", kInt},
                                                 {"cid", kInt},
                                                 {"if_is_admin", kInt},
                                                 {"oa_url", kTextNull},
                                                 {"company_short_name", kTextNull}}) +
         CreateIndex("logon_company_user_info_index", "logon_company_user_info", {"uid"});
}

std::string DatabaseUtil::BuildUserSchemaSql() {
  // The user database keeps its own (unused) settings and account tables too.
  std::string sql =
      CreateTable("configuration",
                  {{"keyname", "TEXT UNIQUE NOT NULL"}, {"keyvalue", kTextNull}, {"update_datetime", kText}}) +
      CreateIndex("configuration_index", "configuration", {"_id", "keyname"}) +
      CreateTable("logonuser", {{"uid", kIntUnique},
                                {"username", kTextNull},
                                {"keycodemd5", kTextNull},
                                {"last_logon_datetime", kTextNull},
                                {"if_auto_logon", kInt},
                                {"self_tag", kTextNull},
                                {"version", kInt},
                                {"last_get_session_list_time_stamp", kText}}) +
      CreateIndex("logonuser_index", "logonuser", {"_id", "uid"}) +
      BuildCompanyUserCacheTableSql("company_user_cache") + BuildCompanyCacheTableSql("company_cache") +
      BuildDepartmentCacheTableSql("department_cache") + BuildSessionTableSql("session") +
      BuildMessageTableSql("message") +
      // History pages and key look-ups read a session's messages in key order
      // off these two (the table's own index leads with `_id`).
      CreateIndex("message_session_key_index", "message", {"session_id", "msg_id", "unsent_msg_seq"}) +
      CreateIndex("message_two_man_key_index", "message", {"two_man_session_id", "msg_id", "unsent_msg_seq"}) +
      BuildLocalFilePathMappingTableSql("local_file_path_mapping_cache");
  // The UPDATE statements name `message`, so they have to come after the text that creates it; in
  // a new file they would otherwise fail on a missing table and end the script.
  BuildSendingStatusResetSql(&sql);
  sql += BuildUserShortInfoTableSql("user_short_info");
  return sql;
}

// ---- upgrade ----

bool DatabaseUtil::IsTableColumnExist(int database, const std::string& table, const std::string& column) {
  // The selector is 0 for the common database and any positive number for the user database. False
  // also comes back when the question could not be asked, so it does not prove that the column is
  // absent.
  if (database < 0) return false;
  const Connection which = database == 0 ? Connection::kCommon : Connection::kUser;
  if ((which == Connection::kCommon ? common_db_ : user_db_) == nullptr) return false;
  // instr, not LIKE: an underscore of a column name must match itself only.
  static const char kSql[] =
      "SELECT count(*) FROM [sqlite_master] WHERE [type] = 'table' AND [name] = ? AND instr([sql], ?) > 0;";
  detail::SqlStatement query;
  if (PrepareOn(which, kSql, query.out()) != SQLITE_OK) return false;
  // The brackets make the match cover a whole name: `[name]` is not found inside `[username]`,
  // where the bare word would be.
  if (BindText(query.get(), 1, table) != SQLITE_OK || BindText(query.get(), 2, "[" + column + "]") != SQLITE_OK) {
    return false;
  }
  const int rc = which == Connection::kCommon ? StepInCommon(query.get()) : Step(query.get());
  // A count without GROUP BY gives one row even when nothing matches, so any other code here is an
  // error and not a "no".
  if (rc != SQLITE_ROW) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "Error in statement:%s ,\r\n[%s]",
                  sqlite3_errmsg(which == Connection::kCommon ? common_db_ : user_db_), kSql);
    return false;
  }
  return sqlite3_column_int(query.get(), 0) > 0;
}

// Puts one ALTER TABLE text together and runs it. For IntColumn("if_is_admin", 0) on `logonuser`
// the text is `ALTER TABLE [logonuser] ADD [if_is_admin]  INTEGER  NOT NULL  DEFAULT 0;`. SQLite
// appends the bracketed column to the stored table text, which is how IsTableColumnExist finds it
// on the next run.
bool DatabaseUtil::AddTableColumn(int database, const TableColumnInfo& column, const std::string& table) {
  if (database < 0) return false;
  const Connection which = database == 0 ? Connection::kCommon : Connection::kUser;
  if ((which == Connection::kCommon ? common_db_ : user_db_) == nullptr) return false;
  if (!IsPlainName(table) || !IsPlainName(column.name)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: bad table or column name", "util::DatabaseUtil::AddTableColumn");
    return false;
  }
  // Any type other than kInteger is written as TEXT.
  const bool integer = column.type == TableColumnInfo::kInteger;
  std::string sql = "ALTER TABLE [" + table + "] ADD [" + column.name + "] ";
  sql += integer ? " INTEGER " : " TEXT ";
  sql += column.not_null ? " NOT NULL " : " NULL ";
  // SQLite refuses to add a NOT NULL column without a default that is not NULL, because existing
  // rows need a value for it. For a nullable column the default in `column` is ignored and
  // existing rows read as NULL.
  if (column.not_null) {
    if (integer) {
      sql += " DEFAULT " + std::to_string(column.default_int);
    } else {
      // A string literal in single quotes, quotes inside doubled.
      sql += " DEFAULT '";
      // The default `it's` becomes `'it''s'`. Empty text gives `''`, which is not NULL and so
      // satisfies NOT NULL.
      for (const char c : column.default_text) {
        sql += c;
        if (c == '\'') sql += '\'';
      }
      sql += "'";
    }
  }
  sql += ";";
  detail::SqlStatement alter;
  if (PrepareOn(which, sql, alter.out()) != SQLITE_OK) return false;
  // The ALTER takes effect only in this step. It fails if the column is already there, so callers
  // check for it first.
  if (!StepAndReset(which, alter.get())) return false;
  WriteLevelLog(LOG_LEVEL_INFO, "funs: '%s' column %s added to %s", "util::DatabaseUtil::AddTableColumn",
                column.name.c_str(), table.c_str());
  return true;
}

namespace {

// One column that an older file may lack, together with the table it belongs to.
struct UpgradeStep {
  const char* table;
  TableColumnInfo column;
};

// Integer columns made here are NOT NULL, so `value` also becomes the content of the rows that
// already exist.
TableColumnInfo IntColumn(const char* name, int value) {
  TableColumnInfo c;
  c.name = name;
  c.type = TableColumnInfo::kInteger;
  c.not_null = true;
  c.default_int = value;
  return c;
}

// `value` matters only when `not_null` is true, since AddTableColumn writes no default for a
// nullable column.
TableColumnInfo TextColumn(const char* name, bool not_null, const char* value) {
  TableColumnInfo c;
  c.name = name;
  c.type = TableColumnInfo::kText;
  c.not_null = not_null;
  c.default_text = value;
  return c;
}

}  // namespace

bool DatabaseUtil::UpgradeCommonDatabase() {
  // Older files lack the last three as well; without them no account row
  // could be written at all.
  const UpgradeStep steps[] = {
      {"logonuser", TextColumn("last_get_orgnazation_time_stamp", true, "0")},
      {"logonuser", IntColumn("if_is_admin", 0)},
      {"logonuser", TextColumn("cid_list", false, "")},
      {"logonuser", TextColumn("oa_url", false, "")},
  };
  // The ALTER is tried only when the check finds no column, so a database that already has them
  // all passes through unchanged and the upgrade can be repeated. The first failure ends the loop
  // and leaves the later steps untried.
  for (const UpgradeStep& s : steps) {
    if (!IsTableColumnExist(0, s.table, s.column.name) && !AddTableColumn(0, s.column, s.table)) return false;
  }
  return true;
}

// The time stamp columns default to '0' and not to empty text, because the session reader takes
// `drafts_time_stamp` as a 64-bit number. New steps can be added to the list at any place, as each
// is checked on its own.
bool DatabaseUtil::UpgradeUserDatabase(int uid) {
  const UpgradeStep steps[] = {
      {"session", IntColumn("local_last_read_message_id", 0)},
      {"session", TextColumn("draft_content_text", false, "")},
      {"session", TextColumn("drafts_time_stamp", true, "0")},
      {"session", TextColumn("backup_session_name", true, "")},
      {"department_cache", TextColumn("update_time", true, "0")},
  };
  // The selector only has to name the user connection.
  const int database = uid > 0 ? uid : 1;
  for (const UpgradeStep& s : steps) {
    if (!IsTableColumnExist(database, s.table, s.column.name) && !AddTableColumn(database, s.column, s.table)) {
      return false;
    }
  }
  return true;
}

}  // namespace util

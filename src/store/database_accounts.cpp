// The accounts that signed in on this machine (logonuser) and their
// companies (logon_company_user_info), both in the common database.
#include <sqlite3.h>

#include "common/log_manager.h"
#include "common/time_text.h"
#include "store/database_util.h"
#include "store/detail/sql_statement.h"
#include "store/protected_digest.h"
#include "store/row_cursor.h"

namespace util {
namespace {

// Separates the operations that touch the logonuser row from other values, with which
// UpdateLogonUser writes companies at most.
bool IsRowOperation(int operation) {
  return operation == OPERATION_TYPE_INSERT || operation == OPERATION_TYPE_UPDATE ||
         operation == OPERATION_TYPE_DELETE;
}

}  // namespace

// Holds lock_ for the whole call. The helpers below do not lock; lock_ is a plain std::mutex, so
// locking it again in them would deadlock.
bool DatabaseUtil::UpdateLogonUser(int operation, bool with_companies, const uiadaptor::LogonUserData& record) {
  std::lock_guard<std::mutex> hold(lock_);
  if (common_db_ == nullptr) return false;
  const bool account_row = IsRowOperation(operation);
  // Nothing to write counts as success and opens no transaction. The check for an open database
  // comes first, so a closed one still gives false.
  if (!account_row && !with_companies) return true;
  // Companies and account row are written in one transaction, companies first. The first company
  // that fails ends the loop, and the lambda's false reports the failure to RunInTransaction.
  return RunInTransaction(Connection::kCommon, [&] {
    if (with_companies) {
      for (const uiadaptor::LogonCompanyData& company : record.companies) {
        if (!UpdatLogonUserCompanyInfo(record.uid, company.cid, company)) return false;
      }
    }
    return !account_row || WriteLogonUserRow(operation, record);
  });
}

// Expects lock_ to be held and a row operation. UpdateLogonUser makes sure of both, which is why
// anything but delete and insert can be treated as an update here.
bool DatabaseUtil::WriteLogonUserRow(int operation, const uiadaptor::LogonUserData& record) {
  const Connection common = Connection::kCommon;
  detail::SqlStatement statement;
  if (operation == OPERATION_TYPE_DELETE) {
    return PrepareInCommon("DELETE FROM [logonuser] WHERE [uid] = ?;", statement.out()) == SQLITE_OK &&
           BindInt(statement.get(), 1, record.uid) == SQLITE_OK && StepAndReset(common, statement.get());
  }
  std::string digest;
  // The uid goes into the protection, so GetLogonUserList has to pass the same uid to read the
  // digest back. A failure here does not fail the write: an empty text is stored.
  if (!ProtectDigest(record.uid, record.keycodemd5, &digest)) {
    // Never the digest in clear: the account is kept, its automatic sign-in is not.
    digest.clear();
  }
  // Both statements take the same nine parameters in the same order, uid last, so one chain of
  // binds serves both. A new column must keep that order in both texts. The insert sets
  // if_is_admin, cid_list and oa_url to fixed values; the update leaves them alone.
  const bool insert = operation == OPERATION_TYPE_INSERT;
  const char* sql = insert
                        ? "INSERT INTO [logonuser] ([username], [keycodemd5], [last_logon_datetime], "
                          "[if_auto_logon], [self_tag], [version], [last_get_session_list_time_stamp], "
                          "[last_get_orgnazation_time_stamp], [if_is_admin], [cid_list], [oa_url], [uid]) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, '', '', ?);"
                        : "UPDATE [logonuser] SET [username] = ?, [keycodemd5] = ?, [last_logon_datetime] = ?, "
                          "[if_auto_logon] = ?, [self_tag] = ?, [version] = ?, "
                          "[last_get_session_list_time_stamp] = ?, [last_get_orgnazation_time_stamp] = ? "
                          "WHERE [uid] = ?;";
  sqlite3_stmt* s = nullptr;
  if (PrepareInCommon(sql, statement.out()) != SQLITE_OK) return false;
  s = statement.get();
  // The && chain stops at the first bind that fails, so the statement never runs with a parameter
  // missing. The three time values are bound as decimal text, not as integers.
  return BindText(s, 1, record.username) == SQLITE_OK && BindText(s, 2, digest, true) == SQLITE_OK &&
         BindText(s, 3, std::to_string(record.last_logon_datetime)) == SQLITE_OK &&
         BindInt(s, 4, record.if_auto_logon ? 1 : 0) == SQLITE_OK && BindText(s, 5, record.self_tag) == SQLITE_OK &&
         BindInt(s, 6, record.version) == SQLITE_OK &&
         BindText(s, 7, std::to_string(record.last_get_session_list_time_stamp)) == SQLITE_OK &&
         BindText(s, 8, std::to_string(record.last_get_orgnazation_time_stamp)) == SQLITE_OK &&
         BindInt(s, 9, record.uid) == SQLITE_OK && StepAndReset(common, s);
}

// Appends to list, newest sign-in first, and does not clear it. Accounts are gathered in a local
// vector, so a failed read leaves list untouched.
bool DatabaseUtil::GetLogonUserList(std::vector<uiadaptor::LogonUserData>* list) {
  std::lock_guard<std::mutex> hold(lock_);
  if (common_db_ == nullptr) return false;
  std::vector<uiadaptor::LogonUserData> accounts;
  const bool read = ReadRows(
      Connection::kCommon, "logonuser",
      "SELECT [_id], [uid], [username], [keycodemd5], [last_logon_datetime], [if_auto_logon], [self_tag], "
      "[version], [last_get_session_list_time_stamp], [last_get_orgnazation_time_stamp] FROM [logonuser] "
      "ORDER BY [last_logon_datetime] DESC;",
      9, [&](RowCursor& row) {
        // Cursor indexes start after [_id]: 0 is uid and 8 the last of the nine columns announced
        // above. Changing the SELECT means changing these numbers and the count together.
        uiadaptor::LogonUserData account;
        account.uid = row.Int(0);
        account.username = row.Text(1);
        account.last_logon_datetime = row.Int64(3);
        account.if_auto_logon = row.Bool(4);
        account.self_tag = row.Text(5);
        account.version = row.Int(6);
        account.last_get_session_list_time_stamp = row.Int64(7);
        account.last_get_orgnazation_time_stamp = row.Int64(8);
        // Tested after all the plain reads and before the digest is unprotected, so a row that did
        // not read properly is dropped without using its uid.
        if (!row.ok()) return;
        account.keycodemd5 = UnprotectDigest(account.uid, row.Text(2));
        account.last_logon_time_text = TimeText(account.last_logon_datetime);
        accounts.push_back(std::move(account));
      });
  if (!read) return false;
  // The companies are fetched after the account query has ended, so the two reads do not nest. The
  // cid of 0 asks for every company of the account.
  for (uiadaptor::LogonUserData& account : accounts) {
    if (GetLogonUserCompanyInfo(account.uid, 0, &account.companies)) list->push_back(std::move(account));
  }
  return true;
}

// Relies on the caller holding lock_, as GetLogonUserList does. Rows are appended to list as they
// are read, so a read that fails midway may leave some behind.
bool DatabaseUtil::GetLogonUserCompanyInfo(int uid, int cid, std::vector<uiadaptor::LogonCompanyData>* list) {
  if (common_db_ == nullptr) return false;
  std::string sql =
      "SELECT [_id], [uid], [cid], [if_is_admin], [oa_url], [company_short_name] FROM [logon_company_user_info] "
      "WHERE [uid] = " +
      std::to_string(uid);
  // A cid below 1 adds no filter. Only integers are joined into the SQL, so no quoting is needed.
  if (cid >= 1) sql += " AND [cid] = " + std::to_string(cid);
  sql += " ORDER BY [_id];";
  bool ended = false;
  return ReadRows(Connection::kCommon, "logon_company_user_info", sql, 5, [&](RowCursor& row) {
    if (ended) return;
    // Index 1 is cid, as the cursor skips [_id]. A null cid ends the list, and later rows are read
    // but ignored: with cids 7, null, 9 only 7 is returned.
    if (row.IsNull(1)) {
      ended = true;
      return;
    }
    // A null in one of the other columns drops just this row; the rows after it still count.
    if (row.IsNull(2) || row.IsNull(3) || row.IsNull(4)) return;
    uiadaptor::LogonCompanyData company;
    company.cid = row.Int(1);
    company.is_admin = row.Int(2);
    company.oa_url = row.Text(3);
    company.short_name = row.Text(4);
    if (row.ok()) list->push_back(std::move(company));
  });
}

// Runs inside UpdateLogonUser's transaction with lock_ held. The key is the cid argument, not
// company.cid; the caller passes the same value for both.
bool DatabaseUtil::UpdatLogonUserCompanyInfo(int uid, int cid, const uiadaptor::LogonCompanyData& company) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,cid:%u ", "util::DatabaseUtil::UpdatLogonUserCompanyInfo",
                static_cast<unsigned>(uid), static_cast<unsigned>(cid));
  if (common_db_ == nullptr) return false;
  const Connection common = Connection::kCommon;
  // The row of (uid, cid) is updated when there is one, else inserted.
  detail::SqlStatement update;
  if (PrepareInCommon("UPDATE [logon_company_user_info] SET [if_is_admin] = ?, [oa_url] = ?, "
                      "[company_short_name] = ? WHERE [uid] = ? AND [cid] = ?;",
                      update.out()) != SQLITE_OK) {
    return false;
  }
  sqlite3_stmt* u = update.get();
  if (BindInt(u, 1, company.is_admin) != SQLITE_OK || BindText(u, 2, company.oa_url) != SQLITE_OK ||
      BindText(u, 3, company.short_name) != SQLITE_OK || BindInt(u, 4, uid) != SQLITE_OK ||
      BindInt(u, 5, cid) != SQLITE_OK || !StepAndReset(common, u)) {
    return false;
  }
  // SQLite counts the rows matched by the UPDATE even when the new values equal the old ones, so 0
  // means that the pair has no row yet. It must be read before another statement changes data on
  // this connection.
  if (sqlite3_changes(common_db_) > 0) return true;
  detail::SqlStatement insert;
  if (PrepareInCommon("INSERT INTO [logon_company_user_info] ([uid], [cid], [if_is_admin], [oa_url], "
                      "[company_short_name]) VALUES (?, ?, ?, ?, ?);",
                      insert.out()) != SQLITE_OK) {
    return false;
  }
  sqlite3_stmt* i = insert.get();
  return BindInt(i, 1, uid) == SQLITE_OK && BindInt(i, 2, cid) == SQLITE_OK &&
         BindInt(i, 3, company.is_admin) == SQLITE_OK && BindText(i, 4, company.oa_url) == SQLITE_OK &&
         BindText(i, 5, company.short_name) == SQLITE_OK && StepAndReset(common, i);
}

}  // namespace util

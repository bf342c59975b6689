// The organisation tables of the user database: companies (`company_cache`),
// their persons (`company_user_cache`) and departments (`department_cache`).
#include <sqlite3.h>

#include "common/log_manager.h"
#include "records/id_list.h"
#include "store/database_util.h"
#include "store/detail/sql_statement.h"
#include "store/detail/sql_value.h"
#include "store/row_cursor.h"

namespace util {
namespace {

// Fifteen columns, shared by the SELECT and the INSERT. Their order fixes the cursor positions 0
// to 14 in GetCompanyCache and the order of the insert's values in WriteCompanyRows, so a new
// column has to be added in all of these places.
const char kCompanyColumns[] =
    "[cid], [full_name], [update_time], [short_name], [country], [province], [city], [address], [url], "
    "[manager], [phone], [postcode], [fax], [email], [version]";

// Seventeen columns, shared in the same way by GetCompanyUserCache and the insert of
// WriteCompanyUserRows. The insert writes [if_resign] as a fixed 0, so it binds only sixteen
// values.
const char kCompanyUserColumns[] =
    "[uid], [cid], [username], [user_status], [if_resign], [position], [ext_phone], [phone], "
    "[belongs_deparmentid_list], [search_string], [email], [personal_sig], [img_url], [mobile], [short_phone], "
    "[update_time], [version]";

// Seven columns. The department UPDATE lists its columns separately, in an order of its own.
const char kDepartmentColumns[] =
    "[pid], [cid], [name], [father_department_pid], [manager_uid_list], [version], [update_time]";

}  // namespace

// ---- companies ----

bool DatabaseUtil::UpdateCompanyCache(const uiadaptor::CompanyData& record) {
  static const char kName[] = "util::DatabaseUtil::UpdateCompanyCache";
  std::lock_guard<std::mutex> hold(lock_);
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", kName);
    return false;
  }
  // The single record is wrapped in a list so that it takes the same update-or-insert path as the
  // companies of a merge.
  return RunInTransaction(Connection::kUser, [&] { return WriteCompanyRows({record}); });
}

// Expects the caller to hold the lock, to have opened the user database and to run it inside a
// transaction; UpdateCompanyCache and StoreOrganizationMerge do so. Whether a company is updated
// or inserted depends on the table alone. A cid that comes twice in the list ends with the later
// values, because the second pass finds the row of the first.
bool DatabaseUtil::WriteCompanyRows(const std::vector<uiadaptor::CompanyData>& companies) {
  if (companies.empty()) return true;
  // The row of the cid is updated when there is one, else the company is
  // inserted; both under the caller's hold, so no other writer comes between.
  detail::SqlStatement update;
  detail::SqlStatement insert;
  if (Prepare("UPDATE [company_cache] SET [full_name] = ?, [update_time] = ?, [short_name] = ?, [country] = ?, "
              "[province] = ?, [city] = ?, [address] = ?, [url] = ?, [manager] = ?, [phone] = ?, [postcode] = ?, "
              "[fax] = ?, [email] = ?, [version] = ? WHERE [cid] = ?;",
              update.out()) != SQLITE_OK ||
      Prepare(std::string("INSERT INTO [company_cache] (") + kCompanyColumns +
                  ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
              insert.out()) != SQLITE_OK) {
    return false;
  }
  for (const uiadaptor::CompanyData& r : companies) {
    // The cid stands last because the WHERE part follows the SET columns; in the insert below it
    // comes first.
    if (!BindRow(update.get(), {r.full_name, r.update_time, r.short_name, r.country, r.province, r.city, r.address,
                                r.url, r.manager, r.phone, r.postcode, r.fax, r.email, r.version, r.cid}) ||
        !StepAndReset(Connection::kUser, update.get())) {
      return false;
    }
    // SQLite counts the rows an UPDATE matched even when the new values equal the old ones. A
    // company that is stored already and has not changed therefore gives 1 here and is not
    // inserted a second time. The count has to be read before another write replaces it.
    if (sqlite3_changes(user_db_) > 0) continue;
    if (!BindRow(insert.get(), {r.cid, r.full_name, r.update_time, r.short_name, r.country, r.province, r.city,
                                r.address, r.url, r.manager, r.phone, r.postcode, r.fax, r.email, r.version}) ||
        !StepAndReset(Connection::kUser, insert.get())) {
      return false;
    }
  }
  return true;
}

// Fills `record` from the row of `cid`. A missing company and a failed read both give false and
// leave `record` untouched.
bool DatabaseUtil::GetCompanyCache(int cid, uiadaptor::CompanyData* record) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string sql = std::string("SELECT [_id], ") + kCompanyColumns + " FROM [company_cache] WHERE [cid] = " +
                          std::to_string(cid) + " ORDER BY [cid];";
  bool found = false;
  const bool read = ReadRows(Connection::kUser, "company_cache", sql, 15, [&](RowCursor& row) {
    // The query has no LIMIT, so the callback may run for several rows; the first readable one is
    // kept.
    if (found) return;
    uiadaptor::CompanyData company;
    company.cid = row.Int(0);
    company.full_name = row.Text(1);
    company.update_time = row.Int64(2);
    company.short_name = row.Text(3);
    company.country = row.Text(4);
    company.province = row.Text(5);
    company.city = row.Text(6);
    company.address = row.Text(7);
    company.url = row.Text(8);
    company.manager = row.Text(9);
    company.phone = row.Text(10);
    company.postcode = row.Text(11);
    company.fax = row.Text(12);
    company.email = row.Text(13);
    company.version = row.Int(14);
    // The row was read into a local company, so a damaged value can't leave the caller with a
    // half-filled record.
    if (!row.ok()) return;
    *record = std::move(company);
    found = true;
  });
  return read && found;
}

// ---- persons ----

bool DatabaseUtil::GetCompanyUserCache(std::vector<uiadaptor::CompanyUserData>* list) {
  std::lock_guard<std::mutex> hold(lock_);
  // Sorted by person and then by company, so someone who belongs to companies 1 and 2 gives two
  // neighbouring entries, company 1 first.
  const std::string sql =
      std::string("SELECT [_id], ") + kCompanyUserColumns + " FROM [company_user_cache] ORDER BY [uid], [cid];";
  return ReadRows(Connection::kUser, "company_user_cache", sql, 17, [&](RowCursor& row) {
    uiadaptor::CompanyUserData user;
    user.uid = row.Int(0);
    user.cid = row.Int(1);
    user.username = row.Text(2);
    // Only a stored 0 marks a person who left; anything else is a member.
    user.user_status = !row.IsNull(3) && row.Int(3) == 0 ? 0 : 1;
    // Position 4, [if_resign], is not read, which is why the positions go from 3 to 5.
    user.position = row.Text(5);
    user.ext_phone = row.Text(6);
    user.phone = row.Text(7);
    // This column holds a list of ids as one text, the form that WriteCompanyUserRows makes with
    // FormatMemberIdList.
    user.belongs_deparmentid_list = row.IdList(8);
    user.search_string = row.Text(9);
    user.email = row.Text(10);
    user.personal_sig = row.Text(11);
    user.img_url = row.Text(12);
    user.mobile = row.Text(13);
    user.short_phone = row.Text(14);
    user.update_time = row.Int64(15);
    user.version = row.Int(16);
    // A damaged row is left out while the others are still delivered. Entries are added to the end
    // of `list`, which is not cleared first.
    if (row.ok()) list->push_back(std::move(user));
  });
}

// Applies each person's operation_type, all in one transaction, so a failing record takes the
// whole list back. An empty list succeeds too, but only with an open database.
bool DatabaseUtil::UpdateCompanyUserCache(const std::vector<uiadaptor::CompanyUserData>& list) {
  static const char kName[] = "util::DatabaseUtil::UpdateCompanyUserCache";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:company_user_list.size():%u ", kName, static_cast<unsigned>(list.size()));
  std::lock_guard<std::mutex> hold(lock_);
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", kName);
    return false;
  }
  return RunInTransaction(Connection::kUser, [&] { return WriteCompanyUserRows(list); });
}

// Opens no transaction and takes no lock, so that it can be one step of StoreOrganizationMerge as
// well as the whole of UpdateCompanyUserCache. Both the uid and the cid make up the key, since a
// person may have a row in more than one company.
bool DatabaseUtil::WriteCompanyUserRows(const std::vector<uiadaptor::CompanyUserData>& list) {
  if (list.empty()) return true;
  // The fifth value is the fixed 0 for [if_resign]. There are seventeen columns but sixteen
  // placeholders, and every value from the position on is bound one place lower than its column
  // stands.
  static const std::string kInsert = std::string("INSERT INTO [company_user_cache] (") + kCompanyUserColumns +
                                     ") VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
  // An update keeps the status, the resignation mark, the short phone and the version.
  static const char kUpdate[] =
      "UPDATE [company_user_cache] SET [username] = ?, [position] = ?, [ext_phone] = ?, [phone] = ?, [mobile] = ?, "
      "[personal_sig] = ?, [img_url] = ?, [email] = ?, [update_time] = ?, [belongs_deparmentid_list] = ?, "
      "[search_string] = ? WHERE [uid] = ? AND [cid] = ?;";
  static const char kDelete[] = "DELETE FROM [company_user_cache] WHERE [uid] = ? AND [cid] = ?;";
  const char* const sql[3] = {kInsert.c_str(), kUpdate, kDelete};
  // The last argument is null, as the number of changed rows is not wanted. An update or delete
  // that matches nobody therefore passes without a trace.
  return WriteRecords(
      "util::DatabaseUtil::UpdateCompanyUserCache", sql, list.size(), [&](size_t i) { return list[i].operation_type; },
      [&](size_t i, int op, sqlite3_stmt* s) {
        const uiadaptor::CompanyUserData& r = list[i];
        // Made once for insert and update; a delete does not use it.
        const std::string departments = FormatMemberIdList(r.belongs_deparmentid_list);
        switch (op) {
          case OPERATION_TYPE_INSERT:
            return BindRow(s, {r.uid, r.cid, r.username, r.user_status, r.position, r.ext_phone, r.phone, departments,
                               r.search_string, r.email, r.personal_sig, r.img_url, r.mobile, r.short_phone,
                               r.update_time, r.version});
          case OPERATION_TYPE_UPDATE:
            // The order follows the SET part of the UPDATE and not kCompanyUserColumns: [mobile]
            // is fifth here but fourteenth there. Eleven values come first, then uid and cid as 12
            // and 13 for the WHERE part.
            return BindRow(s, {r.username, r.position, r.ext_phone, r.phone, r.mobile, r.personal_sig, r.img_url,
                               r.email, r.update_time, departments, r.search_string, r.uid, r.cid});
          // WriteRecords lets only insert, update and delete through, so what is left here is a
          // delete.
          default:
            return BindRow(s, {r.uid, r.cid});
        }
      },
      nullptr);
}

// ---- departments ----

bool DatabaseUtil::GetDepartmentCache(int cid, std::vector<uiadaptor::DepartmentData>* list) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string sql = std::string("SELECT [_id], ") + kDepartmentColumns +
                          " FROM [department_cache] WHERE [cid] = " + std::to_string(cid) + " ORDER BY [pid];";
  // Adds the company's departments to `list` in the order of their pid. A company without
  // departments gives true and adds nothing.
  return ReadRows(Connection::kUser, "department_cache", sql, 7, [&](RowCursor& row) {
    uiadaptor::DepartmentData department;
    department.pid = row.Int(0);
    department.cid = row.Int(1);
    department.name = row.Text(2);
    department.father_department_pid = row.Int(3);
    department.manager_uid_list = row.IdList(4);
    department.version = row.Int(5);
    department.update_time = row.Int64(6);
    if (row.ok()) list->push_back(std::move(department));
  });
}

// The departments are written in one transaction, each by its own operation_type. `uid` is only
// logged.
bool DatabaseUtil::UpdateDepartment(int uid, const std::vector<uiadaptor::DepartmentData>& list) {
  static const char kName[] = "util::DatabaseUtil::UpdateDepartment";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,deparments_list.size():%u ", kName, static_cast<unsigned>(uid),
                static_cast<unsigned>(list.size()));
  std::lock_guard<std::mutex> hold(lock_);
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", kName);
    return false;
  }
  return RunInTransaction(Connection::kUser, [&] { return WriteDepartmentRows(list); });
}

// Like WriteCompanyUserRows, it relies on the caller for the lock, the open database and the
// transaction. A department is identified by its pid together with its cid.
bool DatabaseUtil::WriteDepartmentRows(const std::vector<uiadaptor::DepartmentData>& list) {
  if (list.empty()) return true;
  static const std::string kInsert =
      std::string("INSERT INTO [department_cache] (") + kDepartmentColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?);";
  static const char kUpdate[] =
      "UPDATE [department_cache] SET [pid] = ?, [cid] = ?, [name] = ?, [father_department_pid] = ?, "
      "[manager_uid_list] = ?, [version] = ?, [update_time] = ? WHERE [pid] = ? AND [cid] = ?;";
  static const char kDelete[] = "DELETE FROM [department_cache] WHERE [pid] = ? AND [cid] = ?;";
  const char* const sql[3] = {kInsert.c_str(), kUpdate, kDelete};
  return WriteRecords(
      "util::DatabaseUtil::UpdateDepartment", sql, list.size(), [&](size_t i) { return list[i].operation_type; },
      [&](size_t i, int op, sqlite3_stmt* s) {
        const uiadaptor::DepartmentData& r = list[i];
        // The DELETE has two placeholders, so it must leave before the seven values are bound.
        if (op == OPERATION_TYPE_DELETE) return BindRow(s, {r.pid, r.cid});
        const bool values = BindRow(s, {r.pid, r.cid, r.name, r.father_department_pid,
                                        FormatMemberIdList(r.manager_uid_list), r.version, r.update_time});
        // The values fill placeholders 1 to 7, and an update still needs its key at 8 and 9. The
        // key is the same pid and cid that the SET part writes, so an update can't move a
        // department to another id. An insert ends after the seven values.
        return values && (op == OPERATION_TYPE_INSERT || BindRow(s, {r.pid, r.cid}, 8));
      },
      nullptr);
}

// ---- clean-up before a whole new organisation ----

bool DatabaseUtil::CleanOrgnizationData() {
  static const char kName[] = "util::DatabaseUtil::CleanOrgnizationData";
  std::lock_guard<std::mutex> hold(lock_);
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", kName);
    return false;
  }
  // Both or neither: a half-cleaned organisation is never left behind.
  return RunInTransaction(Connection::kUser, [&] { return CleanOrganisationRows(); });
}

// Empties the persons and departments without touching [company_cache], whose rows
// WriteCompanyRows updates in place. It opens no transaction of its own: CleanOrgnizationData runs
// it alone, StoreOrganizationMerge as its first step.
bool DatabaseUtil::CleanOrganisationRows() {
  static const char kName[] = "util::DatabaseUtil::CleanOrgnizationData";
  // Rows with an id of 0 or below are not the server's and stay.
  detail::SqlStatement users;
  detail::SqlStatement departments;
  // Both statements are prepared before either runs, so an error in preparing the second shows up
  // before anything is deleted.
  if (Prepare("DELETE FROM [company_user_cache] WHERE [uid] > 0;", users.out()) != SQLITE_OK ||
      Prepare("DELETE FROM [department_cache] WHERE [pid] > 0;", departments.out()) != SQLITE_OK) {
    return false;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:clean company_user_cache ", kName);
  // A failure here ends the clean-up before the departments are touched, and the false result
  // passes to the transaction of the caller.
  if (!StepAndReset(Connection::kUser, users.get())) return false;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:clean department_cache ", kName);
  return StepAndReset(Connection::kUser, departments.get());
}

// ---- one merge's writes together ----

bool DatabaseUtil::StoreOrganizationMerge(int uid, bool clean, const std::vector<uiadaptor::CompanyData>& companies,
                                          const std::vector<uiadaptor::CompanyUserData>& users,
                                          const std::vector<uiadaptor::DepartmentData>& departments) {
  static const char kName[] = "util::DatabaseUtil::StoreOrganizationMerge";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s:uid:%u,clean:%d,companies:%u,users:%u,departments:%u ", kName,
                static_cast<unsigned>(uid), clean ? 1 : 0, static_cast<unsigned>(companies.size()),
                static_cast<unsigned>(users.size()), static_cast<unsigned>(departments.size()));
  // Held once for the whole merge. The public writers such as UpdateDepartment lock this same
  // mutex, which a thread can't take twice, so the steps below call the Write...Rows methods
  // instead.
  std::lock_guard<std::mutex> hold(lock_);
  if (!EnsureUserDatabaseOpen()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: db is not open", kName);
    return false;
  }
  // A failure anywhere leaves the organisation as it was before the merge,
  // never one without its people or departments.
  const bool stored = RunInTransaction(Connection::kUser, [&] {
    // The clean-up has to come first, as it would otherwise delete the persons and departments
    // just written. Without `clean` it is skipped and the new records are applied on top of the
    // stored ones. Each step runs only when the one before it succeeded. An empty list counts as
    // success, so a merge that brings only persons passes through the company and department steps
    // without writing.
    return (!clean || CleanOrganisationRows()) && WriteCompanyRows(companies) && WriteCompanyUserRows(users) &&
           WriteDepartmentRows(departments);
  });
  if (!stored) WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: the merge was not stored, rolled back", kName);
  return stored;
}

}  // namespace util

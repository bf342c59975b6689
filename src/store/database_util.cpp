// Life cycle of the store: files, folders and the two connections.
#include "store/database_util.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log_manager.h"
#include "platform/fs/private_folder.h"

namespace util {
namespace {

std::mutex g_instance_lock;
std::shared_ptr<DatabaseUtil> g_instance;  // guarded by g_instance_lock

// SQLite's temporary-directory setting is one per process; the first store
// that opens its common database sets it and frees it at its end.
std::mutex g_temp_directory_lock;

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

DatabaseUtil::DatabaseUtil() {
  WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' enter::", "util::DatabaseUtil::DatabaseUtil");
}

DatabaseUtil::~DatabaseUtil() {
  WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' enter::", "util::DatabaseUtil::~DatabaseUtil");
  std::lock_guard<std::mutex> hold(lock_);
  if (owns_temp_directory_) {
    std::lock_guard<std::mutex> temp(g_temp_directory_lock);
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = nullptr;
  }
  CloseUserConnection();
  CloseCommonConnection();
}

std::shared_ptr<DatabaseUtil> DatabaseUtil::GetInstance() {
  std::lock_guard<std::mutex> hold(g_instance_lock);
  return g_instance;
}

void DatabaseUtil::SetInstance(std::shared_ptr<DatabaseUtil> instance) {
  std::lock_guard<std::mutex> hold(g_instance_lock);
  g_instance = std::move(instance);
}

void DatabaseUtil::SetBaseFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(lock_);
  base_folder_ = folder;
}

std::string DatabaseUtil::GetBaseFolder() const {
  std::lock_guard<std::mutex> hold(lock_);
  return base_folder_;
}

void DatabaseUtil::SetBusyTimeoutMillis(int millis) {
  std::lock_guard<std::mutex> hold(lock_);
  busy_timeout_millis_ = millis < 0 ? 0 : millis;
  if (common_db_ != nullptr) sqlite3_busy_timeout(common_db_, busy_timeout_millis_);
  if (user_db_ != nullptr) sqlite3_busy_timeout(user_db_, busy_timeout_millis_);
}

std::string DatabaseUtil::GetCommonDatabasePath() const {
  std::lock_guard<std::mutex> hold(lock_);
  return common_db_path_;
}

std::string DatabaseUtil::GetUserDatabasePath() const {
  std::lock_guard<std::mutex> hold(lock_);
  return user_db_path_;
}

bool DatabaseUtil::OpenConnection(const std::string& path, bool secure_delete, sqlite3** db) {
  static const char kName[] = "util::DatabaseUtil::OpenConnection";
  *db = nullptr;
  // The file is made here, private to this user, before SQLite sees it; SQLite
  // gives its journals the mode of the database file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
  } else if (errno != EEXIST) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: cannot create %s: %s", kName, path.c_str(),
                  std::strerror(errno));
    return false;
  }
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(handle, busy_timeout_millis_);
    // Opening is lazy: read the schema once so that a file that is no
    // database (or cannot be read) is found now, not at the first use.
    rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK && secure_delete) {
    rc = sqlite3_exec(handle, "PRAGMA secure_delete=ON;", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: cannot open %s, error code: %d, %s", kName,
                  path.c_str(), rc, handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    sqlite3_close_v2(handle);
    return false;
  }
  *db = handle;
  return true;
}

void DatabaseUtil::CloseUserConnection() {
  FinalizeBasicStatements();
  if (user_db_ != nullptr && sqlite3_close_v2(user_db_) != SQLITE_OK) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: %s", "util::DatabaseUtil::CloseUserConnection",
                  sqlite3_errmsg(user_db_));
  }
  user_db_ = nullptr;
}

void DatabaseUtil::CloseCommonConnection() {
  FinalizeBasicStatementsInCommon();
  if (common_db_ != nullptr && sqlite3_close_v2(common_db_) != SQLITE_OK) {
    WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' error: %s",
                  "util::DatabaseUtil::CloseCommonConnection", sqlite3_errmsg(common_db_));
  }
  common_db_ = nullptr;
}

bool DatabaseUtil::OpenCommonDatabase() {
  static const char kName[] = "util::DatabaseUtil::OpenCommonDatabase";
  std::lock_guard<std::mutex> hold(lock_);
  if (base_folder_.empty()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: no base folder", kName);
    return false;
  }
  common_db_path_ = JoinPath(base_folder_, "orv_common.db");
  {
    std::lock_guard<std::mutex> temp(g_temp_directory_lock);
    if (sqlite3_temp_directory == nullptr) {
      sqlite3_temp_directory = sqlite3_mprintf("%s", base_folder_.c_str());
      owns_temp_directory_ = sqlite3_temp_directory != nullptr;
    }
  }
  CloseCommonConnection();
  if (!OpenConnection(common_db_path_, true, &common_db_)) return false;
  // A failing script leaves what was there; the upgrade then finds what is missing.
  (void)ExecuteSqlTransactionInCommon(BuildCommonSchemaSql());
  return UpgradeCommonDatabase();
}

bool DatabaseUtil::OpenUserDatabase(int uid) {
  static const char kName[] = "util::DatabaseUtil::OpenUserDatabase";
  std::lock_guard<std::mutex> hold(lock_);
  // The earlier account's database is never used for this one.
  CloseUserConnection();
  user_db_path_.clear();
  if (base_folder_.empty()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: no base folder", kName);
    return false;
  }
  const std::string account_folder = JoinPath(base_folder_, std::to_string(uid));
  const std::string database_folder = JoinPath(account_folder, "database");
  user_db_path_ = JoinPath(database_folder, std::to_string(uid) + ".db");
  for (const std::string& folder : {account_folder, database_folder}) {
    // A folder of this user only; an existing folder is kept as it is.
    if (const int rc = platform::MakePrivateFolder(folder); rc != 0) {
      WriteLevelLog(LOG_LEVEL_ERROR, "funs: '%s' error: cannot create folder %s: %s", kName,
                    folder.c_str(), std::strerror(-rc));
      return false;
    }
  }
  if (!OpenConnection(user_db_path_, false, &user_db_)) return false;
  if (!init_basic_sqlmts()) {
    CloseUserConnection();
    return false;
  }
  (void)ExecuteSqlTransaction(BuildUserSchemaSql());
  return UpgradeUserDatabase(uid);
}

bool DatabaseUtil::EnsureUserDatabaseOpen() {
  if (user_db_ != nullptr) return true;
  if (user_db_path_.empty()) return false;
  if (!OpenConnection(user_db_path_, false, &user_db_)) return false;
  if (!init_basic_sqlmts()) {
    CloseUserConnection();
    return false;
  }
  return true;
}

sqlite3* DatabaseUtil::Handle(Connection which) {
  if (which == Connection::kCommon) return common_db_;
  return EnsureUserDatabaseOpen() ? user_db_ : nullptr;
}

}  // namespace util

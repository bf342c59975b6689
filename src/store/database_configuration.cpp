// The configuration rows of the common database: a key and its text value.
#include <sqlite3.h>

#include <ctime>

#include "common/log_manager.h"
#include "platform/clock.h"
#include "store/database_util.h"
#include "store/detail/sql_statement.h"

namespace util {
namespace {

// "%Y-%m-%d_%H:%M:%S" of the local time now.
std::string LocalTimeNowText() {
  // Integer division drops the part of a second: 1999 ms gives second 1.
  const time_t now = static_cast<time_t>(platform::NowMillis() / 1000);
  struct tm local {};
  localtime_r(&now, &local);
  // The pattern fills 19 characters for a four-digit year plus the closing zero, so 32 is enough.
  // strftime returns 0 when a text does not fit, and the result would then be an empty string.
  char text[32];
  const size_t n = strftime(text, sizeof text, "%Y-%m-%d_%H:%M:%S", &local);
  return std::string(text, n);
}

}  // namespace

// Gives true only when the key has a row. A closed database, a failed statement and an unknown key
// all give false and leave `value` as it was.
bool DatabaseUtil::GetConfiguration(const std::string& key, std::string* value) {
  static const char kSql[] = "SELECT [keyvalue] FROM [configuration] WHERE [keyname] = ?;";
  std::lock_guard<std::mutex> hold(lock_);
  if (common_db_ == nullptr) return false;
  detail::SqlStatement query;
  if (PrepareInCommon(kSql, query.out()) != SQLITE_OK) return false;
  if (BindText(query.get(), 1, key) != SQLITE_OK) return false;
  const int rc = StepInCommon(query.get());
  if (rc == SQLITE_ROW) {
    // The text is fetched before its size because sqlite3_column_text may convert the value, and
    // the byte count must belong to the converted form. The pointer belongs to the statement, so
    // the text is copied before `query` goes away.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
    const int size = sqlite3_column_bytes(query.get(), 0);
    // A NULL value is still a found row: it gives an empty string and true.
    value->assign(text != nullptr ? text : "", text != nullptr ? static_cast<size_t>(size) : 0);
    return true;
  }
  // SQLITE_DONE here just means the key has no row, so it is not logged.
  if (rc != SQLITE_DONE) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "Error in statement:%s ,\r\n[%s]", sqlite3_errmsg(common_db_), kSql);
  }
  return false;
}

// Runs `sql` in a common transaction with its three parameters bound in order.
bool DatabaseUtil::WriteConfigurationRow(const char* sql, const std::string& first, const std::string& second,
                                         const std::string& third) {
  std::lock_guard<std::mutex> hold(lock_);
  if (common_db_ == nullptr) return false;
  detail::SqlStatement write;
  if (PrepareInCommon(sql, write.out()) != SQLITE_OK) return false;
  return RunInTransaction(Connection::kCommon, [&] {
    // The bindings follow the order of the placeholders in `sql`, so callers arrange the arguments
    // to suit: an insert passes key, value, time, an update value, time, key. The first failed
    // binding ends the chain, and the statement is then not run.
    return BindText(write.get(), 1, first) == SQLITE_OK && BindText(write.get(), 2, second) == SQLITE_OK &&
           BindText(write.get(), 3, third) == SQLITE_OK && StepAndReset(Connection::kCommon, write.get());
  });
}

// Stores all rows in one transaction, updating the keys that exist and inserting the rest. A key
// given twice ends with its later value: for ("a", "1"), ("a", "2") the first pass inserts and the
// second finds that row and updates it.
bool DatabaseUtil::WriteConfigurations(const std::vector<std::pair<std::string, std::string>>& rows) {
  static const char kFind[] = "SELECT count(*) FROM [configuration] WHERE [keyname] = ?;";
  static const char kInsert[] =
      "INSERT INTO [configuration] ([keyname], [keyvalue], [update_datetime]) VALUES (?, ?, ?);";
  static const char kUpdate[] = "UPDATE [configuration] SET [keyvalue] = ?, [update_datetime] = ? WHERE [keyname] = ?;";
  std::lock_guard<std::mutex> hold(lock_);
  if (common_db_ == nullptr) return false;
  detail::SqlStatement find, insert, update;
  if (PrepareInCommon(kFind, find.out()) != SQLITE_OK || PrepareInCommon(kInsert, insert.out()) != SQLITE_OK ||
      PrepareInCommon(kUpdate, update.out()) != SQLITE_OK) {
    return false;
  }
  // Taken once, so all rows of one call carry the same time.
  const std::string now = LocalTimeNowText();
  return RunInTransaction(Connection::kCommon, [&] {
    for (const auto& [key, value] : rows) {
      // count(*) yields a row even for an unknown key, so anything but SQLITE_ROW is an error.
      if (BindText(find.get(), 1, key) != SQLITE_OK || StepInCommon(find.get()) != SQLITE_ROW) return false;
      const bool exists = sqlite3_column_int(find.get(), 0) > 0;
      // The count is read before this reset, which ends the row. SQLite refuses new bindings on a
      // statement that is still on a row, so the next key would fail without it.
      if (sqlite3_reset(find.get()) != SQLITE_OK) return false;
      const bool written =
          exists ? BindText(update.get(), 1, value) == SQLITE_OK && BindText(update.get(), 2, now) == SQLITE_OK &&
                       BindText(update.get(), 3, key) == SQLITE_OK && StepAndReset(Connection::kCommon, update.get())
                 : BindText(insert.get(), 1, key) == SQLITE_OK && BindText(insert.get(), 2, value) == SQLITE_OK &&
                       BindText(insert.get(), 3, now) == SQLITE_OK && StepAndReset(Connection::kCommon, insert.get());
      if (!written) return false;
    }
    return true;
  });
}

bool DatabaseUtil::InsertConfiguration(const std::string& key, const std::string& value) {
  return WriteConfigurationRow(
      "INSERT INTO [configuration] ([keyname], [keyvalue], [update_datetime]) VALUES (?, ?, ?);", key, value,
      LocalTimeNowText());
}

// SQLite does not treat an UPDATE that matches no row as an error, so an unknown key is not
// created here; WriteConfigurations handles keys that may be new.
bool DatabaseUtil::UpdateConfiguration(const std::string& key, const std::string& value) {
  return WriteConfigurationRow(
      "UPDATE [configuration] SET [keyvalue] = ?, [update_datetime] = ? WHERE [keyname] = ?;", value,
      LocalTimeNowText(), key);
}

}  // namespace util

/*
 * Builds the connection timings from the struct's default values, letting single database rows
 * replace single figures. One constant table ties each row key to a struct member, and both the
 * loading pass and the lookup of defaults walk it, so a key added there serves both. A row that
 * does not parse or is out of range costs only its own figure; the rest still load.
 */
#include <cstdlib>
#include <string>

#include "bussiness/login_connection_status.h"
#include "common/log_manager.h"
#include "common/string_format.h"
#include "store/database_util.h"

namespace bussiness {
namespace {

template <typename T>
void Override(util::DatabaseUtil& store, std::vector<std::string>* notes, const char* key, T& value) {
  std::string text;
  // A missing or empty row is the normal case and leaves no note.
  if (!store.GetConfiguration(key, &text) || text.empty()) return;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be a number: "500ms" stops at the 'm' and is refused. An overflowing
  // number comes back from strtoll as its largest value and fails the upper bound, which is 24
  // hours in milliseconds.
  if (end == text.c_str() || *end != '\0' || parsed <= 0 || parsed > 86400000LL) {
    const std::string note = StringFormat("setting %s ignored: '%s'", key, text.c_str());
    if (notes != nullptr) {
      notes->push_back(note);
    } else {
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s, %s", "bussiness::LoadConnectionTimings", note.c_str());
    }
    return;
  }
  // The bound of 86400000 also fits an int, so the cast loses nothing for the narrow figure.
  value = static_cast<T>(parsed);
}

// The rows that override the figures, with the figure each sets.
struct TimingRow {
  const char* key;
  // Exactly one of the two member pointers is set in a row. They are separate because a pointer to
  // an int64_t member cannot refer to an int member; readers test `wide` first and otherwise use
  // `narrow` unchecked.
  int64_t ConnectionTimings::*wide;
  int ConnectionTimings::*narrow;
};
// join_attempt_ms and queue_poll_ms have no row here, so they keep their defaults.
constexpr TimingRow kTimingRows[] = {
    {"CLIENT_KEEP_ALIVE_FLOOR_MS", &ConnectionTimings::keep_alive_floor_ms, nullptr},
    {"CLIENT_KEEP_ALIVE_MARGIN_MS", &ConnectionTimings::keep_alive_margin_ms, nullptr},
    {"CLIENT_KEEP_ALIVE_BACKOFF_FIRST_MS", &ConnectionTimings::keep_alive_backoff_first_ms, nullptr},
    {"CLIENT_KEEP_ALIVE_BACKOFF_LIMIT_MS", &ConnectionTimings::keep_alive_backoff_limit_ms, nullptr},
    {"CLIENT_RECONNECT_STEP_MS", &ConnectionTimings::reconnect_step_ms, nullptr},
    {"CLIENT_RECONNECT_STEP_COUNT", nullptr, &ConnectionTimings::reconnect_step_count},
    {"CLIENT_RECONNECT_BACKOFF_LIMIT_MS", &ConnectionTimings::reconnect_backoff_limit_ms, nullptr},
    {"CLIENT_CHECK_LOGIN_WAIT_MS", &ConnectionTimings::check_login_wait_ms, nullptr},
    {"CLIENT_REQUEST_TIMEOUT_MS", &ConnectionTimings::request_timeout_ms, nullptr},
    {"CLIENT_LOGIN_RETRY_PAUSE_MS", &ConnectionTimings::login_retry_pause_ms, nullptr},
    {"CLIENT_CRASH_REPORT_DELAY_MS", &ConnectionTimings::crash_report_delay_ms, nullptr},
    {"CLIENT_JOIN_LIMIT_MS", &ConnectionTimings::join_limit_ms, nullptr},
    {"CLIENT_MEDIA_RETRY_PAUSE_MS", &ConnectionTimings::media_retry_pause_ms, nullptr},
    {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", &ConnectionTimings::oss_transfer_retry_pause_ms, nullptr},
    {"CLIENT_DIRECT_RECONNECT_PAUSE_MS", &ConnectionTimings::direct_reconnect_pause_ms, nullptr},
    {"CLIENT_DIRECT_OFFER_PAUSE_MS", &ConnectionTimings::direct_offer_pause_ms, nullptr},
    {"CLIENT_DIRECT_CLOSED_LINK_MS", &ConnectionTimings::direct_closed_link_ms, nullptr},
    {"CLIENT_CRASH_UPLOAD_RETRY_PAUSE_MS", &ConnectionTimings::crash_upload_retry_pause_ms, nullptr},
};

}  // namespace

ConnectionTimings LoadConnectionTimings(util::DatabaseUtil& store, std::vector<std::string>* notes) {
  ConnectionTimings t;
  for (const TimingRow& row : kTimingRows) {
    if (row.wide != nullptr) {
      Override(store, notes, row.key, t.*row.wide);
    } else {
      Override(store, notes, row.key, t.*row.narrow);
    }
  }
  return t;
}

bool ConnectionTimingDefault(const std::string& key, std::string* value) {
  // A fresh struct, so the answer is the built-in figure even when the database overrides it.
  // `*value` is left untouched for an unknown key.
  const ConnectionTimings t;
  for (const TimingRow& row : kTimingRows) {
    if (key != row.key) continue;
    *value = std::to_string(row.wide != nullptr ? t.*row.wide : static_cast<int64_t>(t.*row.narrow));
    return true;
  }
  return false;
}

}  // namespace bussiness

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
  if (!store.GetConfiguration(key, &text) || text.empty()) return;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || parsed <= 0 || parsed > 86400000LL) {
    const std::string note = StringFormat("setting %s ignored: '%s'", key, text.c_str());
    if (notes != nullptr) {
      notes->push_back(note);
    } else {
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s, %s", "bussiness::LoadConnectionTimings", note.c_str());
    }
    return;
  }
  value = static_cast<T>(parsed);
}

}  // namespace

ConnectionTimings LoadConnectionTimings(util::DatabaseUtil& store, std::vector<std::string>* notes) {
  ConnectionTimings t;
  Override(store, notes, "CLIENT_KEEP_ALIVE_FLOOR_MS", t.keep_alive_floor_ms);
  Override(store, notes, "CLIENT_KEEP_ALIVE_MARGIN_MS", t.keep_alive_margin_ms);
  Override(store, notes, "CLIENT_KEEP_ALIVE_BACKOFF_FIRST_MS", t.keep_alive_backoff_first_ms);
  Override(store, notes, "CLIENT_KEEP_ALIVE_BACKOFF_LIMIT_MS", t.keep_alive_backoff_limit_ms);
  Override(store, notes, "CLIENT_RECONNECT_STEP_MS", t.reconnect_step_ms);
  Override(store, notes, "CLIENT_RECONNECT_STEP_COUNT", t.reconnect_step_count);
  Override(store, notes, "CLIENT_RECONNECT_BACKOFF_LIMIT_MS", t.reconnect_backoff_limit_ms);
  Override(store, notes, "CLIENT_CHECK_LOGIN_WAIT_MS", t.check_login_wait_ms);
  Override(store, notes, "CLIENT_REQUEST_TIMEOUT_MS", t.request_timeout_ms);
  Override(store, notes, "CLIENT_LOGIN_RETRY_PAUSE_MS", t.login_retry_pause_ms);
  Override(store, notes, "CLIENT_CRASH_REPORT_DELAY_MS", t.crash_report_delay_ms);
  Override(store, notes, "CLIENT_JOIN_LIMIT_MS", t.join_limit_ms);
  return t;
}

}  // namespace bussiness

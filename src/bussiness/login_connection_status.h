// The connection status of the signed-in client and the timing figures of the
// connection, keep-alive and reconnection code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// bussiness::LoginConnectionStatus is the protocol's view of the status.
#include "protocol/chat_msg_owner.h"

namespace util {
class DatabaseUtil;
}

namespace bussiness {

// SystemLogin once the signed-out latch is set: the server signed this
// client out, and only a new start may sign in again.
constexpr int kLoginAfterSignOut = -1000;

// Every figure of the connection timing, in milliseconds. The defaults are the
// product's; tests pass short values. Each can be overridden by a row of the
// configuration table named in LoadConnectionTimings.
struct ConnectionTimings {
  // Keep-alive: the pause after an answer is the server's interval minus the
  // margin when the interval exceeds floor + margin, else the floor.
  int64_t keep_alive_floor_ms = 15000;
  int64_t keep_alive_margin_ms = 15000;
  // Back-off after failed keep-alives: first pause, doubled while failing; a
  // failure after a pause above the limit ends keep-alives until the next start.
  int64_t keep_alive_backoff_first_ms = 1000;
  int64_t keep_alive_backoff_limit_ms = 360000;
  // Reconnection: `reconnect_step_count` + 1 retries each followed by a
  // pause of one step, then doubling pauses; a pause above the limit that
  // runs out leaves the client offline.
  int64_t reconnect_step_ms = 1000;
  int reconnect_step_count = 60;
  int64_t reconnect_backoff_limit_ms = 360000;
  // How long a request waits for a reconnection in CheckLoginConnection.
  int64_t check_login_wait_ms = 20000;
  // The wait of one request for its answer (the protocol's 10 s figure).
  int64_t request_timeout_ms = 10000;
  // Pause between the three sign-in attempts.
  int64_t login_retry_pause_ms = 1000;
  // The delay of the crash-report pass after start.
  int64_t crash_report_delay_ms = 120000;
  // Stopping: one join attempt, and the limit after which a thread that has
  // not ended is logged as an error (and waited for again).
  int64_t join_attempt_ms = 100;
  int64_t join_limit_ms = 5000;
  // The sleep of a queue consumer that found its queue empty.
  int64_t queue_poll_ms = 10;
  // The pause between the three tries of an object-store step of a message
  // (an upload, a server-side copy, a download).
  int64_t media_retry_pause_ms = 1000;
  // The pause between the three tries of a step of a file transfer through
  // the object store (a part, a range, a single download).
  int64_t oss_transfer_retry_pause_ms = 1000;
  // Direct transfers: the pause between two reconnections of a lost peer
  // link, between two offers the server did not deliver, and how long a
  // closed peer link may stay closed before its send is cancelled.
  int64_t direct_reconnect_pause_ms = 500;
  int64_t direct_offer_pause_ms = 1000;
  int64_t direct_closed_link_ms = 30000;
  // The pause between the three tries of a crash report's upload.
  int64_t crash_upload_retry_pause_ms = 1000;
};

// The defaults overridden by the configuration rows "CLIENT_KEEP_ALIVE_FLOOR_MS",
// "CLIENT_KEEP_ALIVE_MARGIN_MS", "CLIENT_KEEP_ALIVE_BACKOFF_FIRST_MS",
// "CLIENT_KEEP_ALIVE_BACKOFF_LIMIT_MS", "CLIENT_RECONNECT_STEP_MS",
// "CLIENT_RECONNECT_STEP_COUNT", "CLIENT_RECONNECT_BACKOFF_LIMIT_MS",
// "CLIENT_CHECK_LOGIN_WAIT_MS", "CLIENT_REQUEST_TIMEOUT_MS",
// "CLIENT_LOGIN_RETRY_PAUSE_MS", "CLIENT_CRASH_REPORT_DELAY_MS",
// "CLIENT_JOIN_LIMIT_MS", "CLIENT_MEDIA_RETRY_PAUSE_MS",
// "CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "CLIENT_DIRECT_RECONNECT_PAUSE_MS",
// "CLIENT_DIRECT_OFFER_PAUSE_MS", "CLIENT_DIRECT_CLOSED_LINK_MS",
// "CLIENT_CRASH_UPLOAD_RETRY_PAUSE_MS" that hold a positive decimal number; other rows and
// missing rows keep the default. A row not used is logged as a WARNING, or,
// with `notes`, added there for the caller to log once its log is open.
// Blocks on the database.
ConnectionTimings LoadConnectionTimings(util::DatabaseUtil& store, std::vector<std::string>* notes = nullptr);
// The built-in figure of one of the rows above, as decimal text; false for
// other keys.
bool ConnectionTimingDefault(const std::string& key, std::string* value);

}  // namespace bussiness

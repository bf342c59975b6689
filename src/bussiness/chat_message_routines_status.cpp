// The connection status, its gate and the push entry.
#include <chrono>

#include "bussiness/background_thread_util.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"

namespace bussiness {

int ChatMessageRoutines::GetLoginConnectionStatus() {
  int status;
  {
    // The value is copied out under the mutex, and the log line is written after release. The
    // status may change again before the caller acts on the result, so a decision that depends on
    // it still holding belongs in CompareAndSetLoginConnectionStatus.
    std::lock_guard<std::mutex> hold(m_status_mutex);
    status = m_status;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, " %s: %d....", "bussiness::ChatMessageRoutines::GetLoginConnectionStatus",
                status);
  return status;
}

void ChatMessageRoutines::SetLoginConnectionStatus(int status) {
  (void)CompareAndSetLoginConnectionStatus(-1, status);
}

// `expected` -1 accepts any status.
bool ChatMessageRoutines::CompareAndSetLoginConnectionStatus(int expected, int status) {
  bool report = false;
  const bool changed = CompareAndSetLoginConnectionStatusUnreported(expected, status, report);
  // Runs after the inner call has released m_status_mutex, which DrainStatusReports takes again
  // itself; std::mutex must not be locked twice by one thread.
  if (report) DrainStatusReports();
  return changed;
}

// A caller that gets `report` back as true must call DrainStatusReports. Otherwise
// m_status_reporting stays true, and later changes are queued without anyone delivering them.
// `report` is only ever set to true here, so the caller initialises it to false.
bool ChatMessageRoutines::CompareAndSetLoginConnectionStatusUnreported(int expected, int status, bool& report) {
  std::lock_guard<std::mutex> hold(m_status_mutex);
  if (expected != -1 && m_status != expected) return false;
  // The latch is set before the same-status test, so a sign-out latches even when the status
  // already is LOGGED_OUT. A failed expectation returns earlier and leaves the latch alone.
  if (status == CONNECTION_STATUS_LOGGED_OUT) m_logged_out_latch = true;
  if (status == m_status) return false;
  // Once latched, a late ONLINE or RECONNECTING from a thread still at work is refused, and the
  // caller sees false.
  if (m_logged_out_latch && status != CONNECTION_STATUS_LOGGED_OUT) return false;
  m_status = status;
  WriteLevelLog(LOG_LEVEL_DEBUG, " ChatMessageRoutines::SetLoginConnectionStatus %d....", status);
  m_pending_status_reports.push_back(status);
  // One thread at a time reports; the others leave their change queued.
  if (!m_status_reporting) {
    m_status_reporting = true;
    report = true;
  }
  return true;
}

bool ChatMessageRoutines::IsSignedOutForGood() {
  std::lock_guard<std::mutex> hold(m_status_mutex);
  return m_logged_out_latch;
}

// Runs with no lock held while the callback is called, so a receiver never
// blocks a business lock; the queue keeps the reports in the order of change.
void ChatMessageRoutines::DrainStatusReports() {
  for (;;) {
    int status;
    {
      std::lock_guard<std::mutex> hold(m_status_mutex);
      // The empty test and the clearing of the flag share one lock. A concurrent change is
      // therefore either queued in time to be seen here, or finds the flag false and starts its
      // own drain; with two separate locks a report could be left stranded in the queue.
      if (m_pending_status_reports.empty()) {
        m_status_reporting = false;
        return;
      }
      status = m_pending_status_reports.front();
      m_pending_status_reports.pop_front();
    }
    // Without background threads the report has already been popped and is dropped.
    if (m_ptr_background_thread_util) m_ptr_background_thread_util->SendConnectionStatusToUI(status);
  }
}

bool ChatMessageRoutines::IsMainLinkConnected() {
  // The local shared_ptr keeps the link alive during the call. No link counts as not connected.
  std::shared_ptr<MainLink> link = Link();
  return link && link->IsConnected();
}

namespace {
const char* const kWake =
    " ChatMessageRoutines::CheckLoginConnection socket connected failed , should wake up auto reconnect thread";
const char* const kNoThreads =
    "Exception: socket not connected should be reconnect, but m_ptr_background_thread_util is null ,fun:%s";
const char* const kCheckFun = "bussiness::ChatMessageRoutines::CheckLoginConnection";
}  // namespace

// Online, but the socket is closed: reconnecting with the reconnect thread
// woken (1), or offline when there are no threads to reconnect (2).
int ChatMessageRoutines::TakeClosedLinkWhileOnline() {
  if (m_ptr_background_thread_util) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s", kWake);
    m_ptr_background_thread_util->EnterReconnecting(CONNECTION_STATUS_ONLINE);
    return 1;
  }
  SetLoginConnectionStatus(CONNECTION_STATUS_RECONNECTING);
  WriteLevelLog(LOG_LEVEL_ERROR, kNoThreads, kCheckFun);
  SetLoginConnectionStatus(CONNECTION_STATUS_OFFLINE);
  return 2;
}

void ChatMessageRoutines::OnRequestLinkLost() {
  // With another status or an open link nothing happens, so a request that failed for some other
  // reason does not start a reconnection.
  if (GetLoginConnectionStatus() != CONNECTION_STATUS_ONLINE || IsMainLinkConnected()) return;
  WriteLevelLog(LOG_LEVEL_WARNING, "%s: the link closed under a waiting request",
                "bussiness::ChatMessageRoutines::OnRequestLinkLost");
  TakeClosedLinkWhileOnline();
}

// The result mixes two kinds of values. Paths that do not wait give 0 for an open link, 3 when
// signed out, and 1 or 2 when no usable link is at hand; paths that wait give a CONNECTION_STATUS_
// constant.
int ChatMessageRoutines::CheckLoginConnection() {
  const int s = GetLoginConnectionStatus();
  WriteLevelLog(LOG_LEVEL_DEBUG, " ChatMessageRoutines::CheckLoginConnection login_status=  %d", s);
  switch (s) {
    case CONNECTION_STATUS_ONLINE: {
      const bool connected = IsMainLinkConnected();
      WriteLevelLog(LOG_LEVEL_DEBUG,
                    " ChatMessageRoutines::CheckLoginConnection status = connect , check if socket connected=  %d",
                    connected ? 1 : 0);
      if (connected) return 0;
      // Returns at once, unlike the offline and reconnecting cases, which go on to the wait below.
      return TakeClosedLinkWhileOnline();
    }
    case CONNECTION_STATUS_LOGGED_OUT:
      return 3;
    case CONNECTION_STATUS_OFFLINE:
      // No thread could finish a reconnection, so the caller gets an answer now instead of sitting
      // out the wait.
      if (!m_ptr_background_thread_util) {
        SetLoginConnectionStatus(CONNECTION_STATUS_RECONNECTING);
        WriteLevelLog(LOG_LEVEL_ERROR, kNoThreads, kCheckFun);
        return 1;
      }
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s", kWake);
      m_ptr_background_thread_util->WakeUpAutoReConnect();
      break;
    case CONNECTION_STATUS_RECONNECTING:
      if (m_ptr_background_thread_util) {
        WriteLevelLog(LOG_LEVEL_DEBUG, "%s", kWake);
        m_ptr_background_thread_util->WakeUpAutoReConnect();
      }
      break;
    default:
      return 1;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG,
                " ChatMessageRoutines::CheckLoginConnection reconnecting .... wait 20 sec, until reconnect success....");
  bool done;
  {
    std::unique_lock<std::mutex> lock(m_reconnect_mutex);
    // A counter rather than a flag lets any number of waiters share one signal with nobody having
    // to reset it: a waiter that saw 4 leaves when the count is 5, and a spurious wake-up still
    // sees 4 and sleeps on.
    const uint64_t seen = m_reconnect_done_count;
    // The length comes from check_login_wait_ms, 20000 by default, whatever the log text says.
    // wait_for gives the predicate's last value, so `done` is false only on a time-out.
    done = m_reconnect_done_condition.wait_for(lock, std::chrono::milliseconds(m_timings.check_login_wait_ms),
                                               [&] { return m_reconnect_done_count != seen || m_waits_cancelled; });
  }
  // A cancelled wait counts as done too, so the status read here need not be ONLINE. The reconnect
  // mutex is already released when the status mutex is taken, so the two are not nested.
  return done ? GetLoginConnectionStatus() : CONNECTION_STATUS_RECONNECTING;
}

void ChatMessageRoutines::NotifyReconnectDone() {
  // Changing the count under the waiters' mutex keeps the signal from falling between a waiter's
  // predicate test and its sleep.
  std::lock_guard<std::mutex> hold(m_reconnect_mutex);
  ++m_reconnect_done_count;
  m_reconnect_done_condition.notify_all();
}

void ChatMessageRoutines::CancelConnectionWaits() {
  std::lock_guard<std::mutex> hold(m_reconnect_mutex);
  // The flag stays set after this call, so a later wait in CheckLoginConnection ends at once as
  // well.
  m_waits_cancelled = true;
  m_reconnect_done_condition.notify_all();
}

bool ChatMessageRoutines::WaitsCancelled() {
  std::lock_guard<std::mutex> hold(m_reconnect_mutex);
  return m_waits_cancelled;
}

void ChatMessageRoutines::DisconnectAndCancelRequests() {
  std::shared_ptr<MainLink> link = Link();
  if (!link) return;
  // Closing the socket does not wake waiting requests, so the contexts are cleared afterwards, and
  // the woken requests find the link already closed. Clearing also runs when the socket was closed
  // before, since requests may still be waiting on it.
  if (link->IsConnected()) link->SafeCloseSocket();
  link->ClearSyncMsgContexts();
}

int ChatMessageRoutines::SendAndReciveKeepAlive(int uid, uiadaptor::KeepAliveRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::SendAndReciveKeepAlive";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get SendAndReciveKeepAlive", kFun);
  // Preset so that the reply carries a failure code when there is no link to fill it in.
  reply.m_rcode = -996;
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->KeepAlive(uid, reply) : -997;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : SendAndReciveKeepAlive on rcode:%d, interval:%d", kFun, reply.m_rcode,
                reply.interval);
  // Every transport failure is folded into -996: a missing link gives -997 above but returns -996.
  // A 0 says only that the server answered; its verdict is in reply.m_rcode.
  return result == 0 ? 0 : -996;
}

void ChatMessageRoutines::WakeUpAutoReConnect() {
  if (m_ptr_background_thread_util) m_ptr_background_thread_util->WakeUpAutoReConnect();
}

void ChatMessageRoutines::OnConnectionClosed() {
  if (m_ptr_background_thread_util) m_ptr_background_thread_util->OnConnectionClosed();
}

void ChatMessageRoutines::AddClosedDirectConnection(const std::string& transfer_name) {
  if (m_ptr_background_thread_util) m_ptr_background_thread_util->AddClosedDirectConnection(transfer_name);
}

void ChatMessageRoutines::ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) {
  static const char* kFun = "bussiness::ChatMessageRoutines::ProcessMessageDataNotificationCallback";
  if (!notification) return;
  const unsigned type = static_cast<unsigned>(notification->GetType());
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :type id = %u <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<enter", kFun, type);
  if (BackgroundThreadUtil* threads = m_ptr_background_thread_util) {
    // The type picks one of two queues, the direct-transfer requests having their own. Other types
    // are dropped, leaving just the enter and leave log lines.
    switch (type) {
      case uiadaptor::CHATMESSAGETYPE_SEND_MSG_REQ:
      case uiadaptor::CHATMESSAGETYPE_REPORT_READED_MSG_REQ:
      case uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY:
      case uiadaptor::CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY:
      case uiadaptor::CHATMESSAGETYPE_ORGANIZATION_CHG_NOTIFY:
        threads->PushNotification(notification);
        break;
      case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ:
      case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_GET_FILE_BY_URL_REQ:
      case uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ:
        threads->PushP2PNotification(notification);
        break;
      default:
        break;
    }
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>leave", kFun);
}

}  // namespace bussiness

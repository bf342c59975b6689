// The bodies of the business threads.
#include <chrono>
#include <exception>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "common/time_text.h"
#include "store/aliyun_oss_util.h"

namespace bussiness {
namespace {

using Millis = std::chrono::milliseconds;

// Rethrows the exception being handled to find its type, so it may be called only from inside a
// catch block. With no exception in flight, the bare throw would end the process through
// std::terminate.
void LogException(const char* fun) {
  try {
    throw;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), fun);
  } catch (...) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s", fun);
  }
}

}  // namespace

// ---- pushes ----

void BackgroundThreadUtil::NotificationCatchThread() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::NotificationCatchThread";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread start", kFun);
  {
    // Pushes wait in the queue until the first sign-in starts this thread.
    std::unique_lock<std::mutex> lock(m_notification_catch_mutex);
    // The flag is tested under the lock, so a start that came before this wait is seen at once. A
    // stop request also ends the wait, otherwise a thread that never saw a sign-in could not be
    // shut down. The enclosing block releases the mutex before the queue is drained.
    m_notification_catch_condition.wait(lock, [&] { return m_notification_started || IsStopRequested(); });
  }
  DrainQueue(m_notification_queue, m_notification_queue_mutex, kFun, &BackgroundThreadUtil::HandlePush);
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", kFun);
}

// Dispatches on the type tag. The status and organization cases rely on the tag alone to pick the
// class for static_cast, so a tag must always be paired with its own class. The message and
// read-report cases check with dynamic_cast and silently ignore an entry of another class.
void BackgroundThreadUtil::HandlePush(const uiadaptor::NotificationPtr& entry) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::NotificationCatchThread";
  switch (entry->GetType()) {
    case uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY: {
      auto* n = static_cast<uiadaptor::UserStatusChangeNotification*>(entry.get());
      const unsigned first = n->user_status_list.empty() ? 0u : static_cast<unsigned>(n->user_status_list[0].uid);
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s :processing CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY 1st uid = %u", kFun,
                    first);
      const int own = m_ptr_chat_message_routines ? m_ptr_chat_message_routines->GetOwnUid() : 0;
      for (const auto& status : n->user_status_list) {
        // Only a status of 0 for the signed-in uid matters here: it ends the local session first
        // and then tells the UI. An own uid of 0 counts as nobody signed in, so it matches no
        // entry, and changes of other users are not passed on by this case.
        if (own != 0 && status.uid == own && status.status == 0) {
          ForceLogout();
          NotifyUI(entry);
        }
      }
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY: {
      auto* n = static_cast<uiadaptor::AnotherDeviceStatusNotification*>(entry.get());
      WriteLevelLog(LOG_LEVEL_DEBUG,
                    "%s :processing CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY 1st uid = %u,device = %u, status = %u",
                    kFun, static_cast<unsigned>(n->user_status.uid), static_cast<unsigned>(n->user_status.platform),
                    static_cast<unsigned>(n->user_status.status));
      NotifyUI(entry);
      break;
    }
    case uiadaptor::CHATMESSAGETYPE_ORGANIZATION_CHG_NOTIFY:
      HandleOrganizationPush(static_cast<uiadaptor::ServerOrgnazationChangeNotification&>(*entry));
      break;
    case uiadaptor::CHATMESSAGETYPE_SEND_MSG_REQ:
      if (auto push = std::dynamic_pointer_cast<uiadaptor::MessageDataNotification>(entry)) HandleMessagePush(push);
      break;
    case uiadaptor::CHATMESSAGETYPE_REPORT_READED_MSG_REQ:
      if (auto* push = dynamic_cast<uiadaptor::MessageReadedReportNotification*>(entry.get()))
        HandleReadReportPush(*push);
      break;
    default:
      DropEntry(entry, kFun);
      break;
  }
}

// Counterpart of HandlePush for the post queue. CHATMESSAGETYPE_SEND_MSG_REQ occurs in both: there
// it is an incoming message, here one to be sent, so the queue an entry is put in decides its
// direction.
void BackgroundThreadUtil::HandlePostedRequest(const uiadaptor::NotificationPtr& entry) {
  switch (entry->GetType()) {
    case uiadaptor::CHATMESSAGETYPE_SESSION_UPDATE_REQUEST:
      RefreshSessionList();
      break;
    case uiadaptor::CHATMESSAGETYPE_ENTER_ACTIVE_SESSION:
      if (auto request = std::dynamic_pointer_cast<uiadaptor::UpdateSessionUnreadedMsgRequest>(entry)) {
        EnterSessions(request->session_id_list);
      }
      break;
    case uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE:
      RefreshOrganization();
      break;
    case uiadaptor::CHATMESSAGETYPE_SEND_MSG_REQ:
      if (auto request = std::dynamic_pointer_cast<uiadaptor::MessageDataNotification>(entry)) SendPostedMessage(request);
      break;
    case uiadaptor::CHATMESSAGETYPE_ASYNC_LOGIN:
      if (auto request = std::dynamic_pointer_cast<uiadaptor::AsyncLoginRequest>(entry)) AsyncLogin(*request);
      break;
    default:
      DropEntry(entry, "bussiness::BackgroundThreadUtil::MessagePostCatchThread");
      break;
  }
}

void BackgroundThreadUtil::DropEntry(const uiadaptor::NotificationPtr& entry, const char* fun) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : type %d not handled yet, dropped", fun, static_cast<int>(entry->GetType()));
}

void BackgroundThreadUtil::MessagePostCatchThreadCover() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::MessagePostCatchThread";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread start", kFun);
  DrainQueue(m_message_post_queue, m_message_post_queue_mutex, kFun, &BackgroundThreadUtil::HandlePostedRequest);
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", kFun);
}

// ---- keep-alive ----

bool BackgroundThreadUtil::WaitForSignal(std::mutex& mutex, std::condition_variable& condition,
                                         const uint64_t& signals, uint64_t& seen, int64_t timeout_ms,
                                         bool* waiting) {
  // Signals are counted rather than flagged, so one raised while the caller was busy still differs
  // from seen and ends the wait immediately. The signals reference must only be changed under this
  // same mutex.
  std::unique_lock<std::mutex> lock(mutex);
  auto moved = [&] { return signals != seen || IsStopRequested(); };
  bool result = true;
  // Set under the lock, so whoever reads the flag with the mutex held sees true only while the
  // thread has no unseen signal and is parked here.
  if (waiting != nullptr) *waiting = signals == seen;
  // A negative timeout waits without limit. Otherwise the result is false only when the time ran
  // out with no new signal and no stop; a stop also gives true, so callers test IsStopRequested
  // before trusting it.
  if (timeout_ms < 0)
    condition.wait(lock, moved);
  else
    result = condition.wait_for(lock, Millis(timeout_ms), moved);
  if (waiting != nullptr) *waiting = false;
  // Takes in all signals raised so far as one wake-up: with seen at 3 and signals at 5, the caller
  // runs once and seen becomes 5.
  seen = signals;
  return result;
}

// Shared loop of the signal-driven threads: wait for a signal, run one pass, wait again. The pass
// gets seen by reference so that its own timed waits consume signals from the same count. It
// returns true to go back to waiting and false to end the thread.
void BackgroundThreadUtil::RunOnSignals(const char* fun, std::mutex& mutex, std::condition_variable& condition,
                                        const uint64_t& signals, const std::function<bool(uint64_t& seen)>& pass,
                                        bool* waiting) {
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread start", fun);
  // Starting from zero means a signal counted before the thread got here still triggers the first
  // pass.
  uint64_t seen = 0;
  for (;;) {
    if (IsStopRequested()) {
      WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", fun);
      return;
    }
    try {
      WaitForSignal(mutex, condition, signals, seen, -1, waiting);
      if (IsStopRequested()) continue;
      if (!pass(seen)) return;
    } catch (...) {
      // An exception ends only the current pass. Its signal has already been taken into seen, so
      // the pass is not repeated until a new signal arrives.
      LogException(fun);
    }
  }
}

void BackgroundThreadUtil::KeepAliveTread() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::KeepAliveTread";
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  RunOnSignals(kFun, m_keep_alive_mutex, m_keep_alive_condition, m_keep_alive_signals, [&](uint64_t& seen) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s :KeepAliveTread  wake up", kFun);
    int64_t sleep_ms = m_timings.keep_alive_backoff_first_ms;
    bool failing = false;
    for (;;) {
      if (IsStopRequested()) {
        WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s :KeepAliveTread  stoped", kFun);
        return false;
      }
      // Leaving the inner loop ends the pass, not the thread, which then sleeps until the next
      // keep-alive signal.
      if (!r || r->GetLoginConnectionStatus() == CONNECTION_STATUS_LOGGED_OUT) break;
      WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s :  wake up try send heart keep alive msg", kFun);
      uiadaptor::KeepAliveRsp reply;
      const int result = r->SendAndReciveKeepAlive(r->GetOwnUid(), reply);
      // A reply counts as success only if the call, the reply code and a positive interval all
      // agree; an interval of 0 is handled as a failure and goes to the backoff.
      if (result == 0 && reply.m_rcode == 0 && reply.interval > 0) {
        const int64_t interval_ms = static_cast<int64_t>(reply.interval) * 1000;
        // Sends one margin earlier than the server's interval, but never sooner than the floor.
        // With a floor of 10000 and a margin of 5000, an interval of 60 seconds gives 55000 ms,
        // while 12 seconds is not above 15000 and gives 10000 ms.
        sleep_ms = interval_ms > m_timings.keep_alive_floor_ms + m_timings.keep_alive_margin_ms
                       ? interval_ms - m_timings.keep_alive_margin_ms
                       : m_timings.keep_alive_floor_ms;
        WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s :  SendAndReciveKeepAlive, interval: %u", kFun,
                      static_cast<unsigned>(sleep_ms / 1000));
        failing = false;
      } else {
        // After a success sleep_ms holds the long regular interval, so the first failure must
        // replace it rather than double it. The limit is tested before doubling, so the last sleep
        // may exceed it: with a first step of 1000 and a limit of 8000 the sleeps are 1, 2, 4, 8
        // and 16 seconds, and the sixth failure in a row ends the pass.
        if (!failing) {
          sleep_ms = m_timings.keep_alive_backoff_first_ms;
          failing = true;
        } else if (sleep_ms > m_timings.keep_alive_backoff_limit_ms) {
          break;  // keep-alives rest until the next start signal
        } else {
          sleep_ms *= 2;
        }
        WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s :  SendAndReciveKeepAlive failed sleep %d sec", kFun,
                      static_cast<int>(sleep_ms / 1000));
      }
      // The signal's lock is held only inside the wait, never across a request.
      const bool notified =
          WaitForSignal(m_keep_alive_mutex, m_keep_alive_condition, m_keep_alive_signals, seen, sleep_ms);
      if (IsStopRequested()) continue;
      const int status = r->GetLoginConnectionStatus();
      // A range test that depends on the numeric order of the status constants: any value placed
      // between these two also ends the pass.
      if (status >= CONNECTION_STATUS_OFFLINE && status <= CONNECTION_STATUS_LOGGED_OUT) break;
      if (status != CONNECTION_STATUS_ONLINE) {
        WriteLevelLog(LOG_LEVEL_WARNING, "get exception condition,fun:%s", kFun);
        break;
      }
      // A new signal restarts the backoff. If the next attempt fails during a run of failures, it
      // doubles this value, so that sleep is twice the first step.
      if (notified) sleep_ms = m_timings.keep_alive_backoff_first_ms;
    }
    return true;
  });
}

// ---- reconnection ----

void BackgroundThreadUtil::AutoReConnectTread() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::AutoReConnectTread";
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  RunOnSignals(kFun, m_auto_reconnection_mutex, m_auto_reconnection_condition, m_auto_reconnection_signals,
               [&](uint64_t& seen) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s :  wake up", kFun);
    int64_t delay_ms = m_timings.reconnect_step_ms;
    int counter = 0;
    for (;;) {
      if (IsStopRequested()) {
        WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s :  stoped", kFun);
        return false;
      }
      // A null pointer is mapped to logged out, which leaves the loop before r is used below.
      const int status = r ? r->GetLoginConnectionStatus() : CONNECTION_STATUS_LOGGED_OUT;
      // A wake-up counted while the last pass was working finds the link up.
      if (status == CONNECTION_STATUS_LOGGED_OUT || status == CONNECTION_STATUS_ONLINE) break;
      WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s :  wake up try reconnect", kFun);
      uiadaptor::LoginRsp reply;
      if (r->SystemReLogin(reply)) {
        // A true result means the reply code decides. Codes other than 0 and -1004 are final: no
        // further attempt is made and the user is logged out. A false result leads to the timed
        // retry below.
        if (reply.m_rcode != 0 && reply.m_rcode != -1004) {
          WriteLevelLog(LOG_LEVEL_DEBUG, "fun:%s :  relogin failed, stop reconnected, error code:%d", kFun,
                        reply.m_rcode);
          auto n = std::make_shared<uiadaptor::UserStatusChangeNotification>();
          uiadaptor::UserStatusData entry;
          // The uid is read before ForceLogout runs, so the notification does not depend on what
          // logging out does to that state.
          entry.uid = r->GetOwnUid();
          entry.platform = 0;
          entry.status = 0;
          entry.reason = reply.m_rcode;
          n->user_status_list.push_back(entry);
          ForceLogout();
          NotifyUI(n);
          break;
        }
        WriteLevelLog(LOG_LEVEL_DEBUG,
                      "fun:%s :  relogin success set connection status, and boardcat to all locked thread", kFun);
        ApplyAcceptedSignIn(reply, false);
        break;
      }
      WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s :  relogin failed sleep %d sec", kFun,
                    static_cast<int>(delay_ms / 1000));
      // The waiting flag is passed here as well as to RunOnSignals, so it covers both the idle
      // wait and the pause between attempts.
      const bool notified = WaitForSignal(m_auto_reconnection_mutex, m_auto_reconnection_condition,
                                          m_auto_reconnection_signals, seen, delay_ms, &m_auto_reconnection_waiting);
      if (IsStopRequested()) continue;
      if (notified) {
        const int now = r->GetLoginConnectionStatus();
        if (now == CONNECTION_STATUS_OFFLINE || now == CONNECTION_STATUS_LOGGED_OUT) break;
        if (now == CONNECTION_STATUS_RECONNECTING) {
          // A signal while still reconnecting cuts the pause short: the next attempt follows at
          // once and the delays start over.
          delay_ms = m_timings.reconnect_step_ms;
          counter = 0;
          continue;
        }
        WriteLevelLog(LOG_LEVEL_WARNING, "get exception condition,fun:%s", kFun);
        break;
      }
      // Reached only when the pause ran out. With a step of 5000, a step count of 3 and a limit of
      // 20000, the pauses are five of 5 seconds, then 10, 20 and 40, after which the status
      // becomes offline. A later signal can start a new pass, since offline does not stop it at
      // the top of the loop.
      if (delay_ms > m_timings.reconnect_backoff_limit_ms) {
        r->SetLoginConnectionStatus(CONNECTION_STATUS_OFFLINE);
        break;
      }
      if (counter > m_timings.reconnect_step_count) {
        delay_ms *= 2;
      } else {
        ++counter;
      }
    }
    return true;
  }, &m_auto_reconnection_waiting);
}

// Applies an accepted login reply; fresh is false when the reconnect pass calls it. The chat
// routines must exist, which that pass has ensured, whereas the cache is optional.
void BackgroundThreadUtil::ApplyAcceptedSignIn(const uiadaptor::LoginRsp& reply, bool fresh) {
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  // Both names must be present; a reply lacking either leaves the bucket names untouched.
  if (!reply.oss_file_bucket.empty() && !reply.oss_session_bucket.empty())
    m_ptr_oss_util->SetBucketNames(reply.oss_file_bucket, reply.oss_session_bucket);
  bool companies_changed = false;
  if (m_ptr_cache) {
    uiadaptor::LogonUserData record;
    if (!m_ptr_cache->GetCurrentLogonUserData(reply.uid, record)) {
      // With no stored record for this uid, a reconnect carries on from the current user's record
      // and only a fresh sign-in starts empty. The logon time is likewise changed only when fresh.
      record = fresh ? uiadaptor::LogonUserData() : m_ptr_cache->GetCurrentLogonUser();
      record.uid = reply.uid;
    }
    if (fresh) {
      record.last_logon_datetime = GetCurrentTimeMillis();
      record.last_logon_time_text = TimeText(record.last_logon_datetime);
    }
    // Must be compared before the next line overwrites the stored list. Without a cache there is
    // nothing to compare, so no company notification is sent.
    companies_changed = !util::CompanyListEquals(record.companies, reply.company_list);
    record.companies = reply.company_list;
    m_ptr_cache->UpdateCurrentLogonUserData(record, true);
  }
  r->SetOwnUid(reply.uid);
  // The uid and online status must be set before the signals below, because the keep-alive pass
  // reads both and gives up if it still finds the status logged out.
  r->SetLoginConnectionStatus(CONNECTION_STATUS_ONLINE);
  r->NotifyReconnectDone();
  SignalNotificationStart();
  SignalKeepAliveStart();
  if (companies_changed) {
    auto n = std::make_shared<uiadaptor::CompanyUserInfoChangeNotification>();
    n->company_list = reply.company_list;
    NotifyUI(n);
  }
  // After a reconnect the session list and organization may have changed while the link was down,
  // so both refreshes are requested.
  if (!fresh) {
    PostSessionUpdateRequest();
    PostRefreshOgranizationRequest();
  }
}

}  // namespace bussiness

// Life cycle, queues, signals and the status entry points of the business threads.
#include "bussiness/background_thread_util.h"

#include <chrono>
#include <exception>
#include <thread>

#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "platform/clock.h"
#include "store/aliyun_oss_util.h"
#include "store/global_configration.h"

namespace bussiness {
namespace {

// The fields that the progress and the finish reports share.
template <typename Report>
void FillTransferKey(Report& n, int transfer_type, int transfer_direction, int session_id, int two_man_session_id,
                     int msg_id, int msg_unsent_seq, const std::string& file_url, const std::string& file_full_path) {
  // Only the fields that name the transfer and its message are written here. The caller still has
  // to set its own part: sizes and the first-report mark for progress, code and text for the
  // finish.
  n.transfer_type = transfer_type;
  n.transfer_direction = transfer_direction;
  n.session_id = session_id;
  n.two_man_session_id = two_man_session_id;
  n.msg_id = msg_id;
  n.msg_unsent_seq = msg_unsent_seq;
  n.file_url = file_url;
  n.file_full_path = file_full_path;
}

}  // namespace

// The cache and the routines are kept as plain pointers and not owned, so both must outlive the
// threads; Release still calls into the routines. No thread starts here: until
// StartBackgroundThread runs, entries can only be queued.
BackgroundThreadUtil::BackgroundThreadUtil(std::shared_ptr<util::GlobalConfigration> configuration,
                                           std::shared_ptr<util::DatabaseUtil> database, CacheRoutines* cache,
                                           ChatMessageRoutines* routines, const ConnectionTimings& timings)
    : m_sptr_global_configration(std::move(configuration)), m_sptr_database_util(std::move(database)),
      m_ptr_cache(cache), m_ptr_chat_message_routines(routines), m_timings(timings),
      m_ptr_oss_util(&util::AliyunOssUtil::GetInstance()), m_file_transfer_manager(cache) {}

// An object that was never started has no thread to join, so Release is skipped and the routines
// are not shut down on its behalf.
BackgroundThreadUtil::~BackgroundThreadUtil() {
  // The owner calls Release first; this only makes sure no thread outlives us.
  if (m_started && !m_released) Release();
}

// The pointer is written without a lock and read without one by the reports. Setting it before the
// threads start is what makes it visible to them.
void BackgroundThreadUtil::SetNotificationCallback(uiadaptor::NotificationCallback callback) {
  m_notification_callback = callback;
}

bool BackgroundThreadUtil::IsStopRequested() {
  std::lock_guard<std::mutex> hold(m_stop_flag_mutex);
  return m_stop_flag;
}

// A second call returns false and leaves the queues alone. Release does not clear m_started, so
// the same holds after a release: the object cannot be started again that way.
bool BackgroundThreadUtil::StartBackgroundThread() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::StartBackgroundThread";
  if (m_started) return false;
  // Both locks are held until the function returns, so a new thread that reaches for either queue
  // waits until all the starts below have been tried.
  std::lock_guard<std::mutex> post_hold(m_message_post_queue_mutex);
  std::lock_guard<std::mutex> push_hold(m_notification_queue_mutex);
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s  enter", kFun);
  // Whatever was posted to these two queues before the start is dropped. The two transfer queues
  // are not cleared and keep their entries.
  m_message_post_queue.clear();
  m_notification_queue.clear();
  // Set before the first thread is started, so that even when some starts fail the destructor
  // still calls Release and joins the threads that did start.
  m_started = true;
  m_message_post_catch_thread = platform::StartThread([this] { MessagePostCatchThreadCover(); });
  m_notification_catch_thread = platform::StartThread([this] { NotificationCatchThread(); });
  m_auto_reconnection_thread = platform::StartThread([this] { AutoReConnectTread(); });
  m_keep_alive_thread = platform::StartThread([this] { KeepAliveTread(); });
  m_msg_for_p2p_host_thread = platform::StartThread([this] { P2PFileNotificationThread(); });
  m_msg_for_p2p_client_thread = platform::StartThread([this] { P2PFileMessagePostThread(); });
  // An id of 0 stands for a thread that did not start. The others are left running in that case;
  // the caller learns of it only through the false result.
  bool ok = m_message_post_catch_thread && m_notification_catch_thread && m_auto_reconnection_thread &&
            m_keep_alive_thread && m_msg_for_p2p_host_thread && m_msg_for_p2p_client_thread;
  // This thread is optional: it counts towards the result only when the setting is 1. Otherwise
  // its id stays 0 and JoinThread passes over it.
  if (m_sptr_global_configration &&
      m_sptr_global_configration->GetIntConfiguration(util::config_key::kEnableWindowsCrashEvent) == 1) {
    m_windows_crash_report_thread = platform::StartThread([this] { WindowsCrashReportThread(); });
    ok = ok && m_windows_crash_report_thread;
  }
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s  end", kFun);
  if (!ok) WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s, a business thread could not be started", kFun);
  return ok;
}

// Waits in rounds of join_attempt_ms and returns only once the thread has ended; the limit merely
// triggers an ERROR line. With rounds of 100 ms and a limit of 250 ms, the line comes after the
// third round with 300, then the count restarts at 0.
void BackgroundThreadUtil::JoinThread(platform::ThreadId& id, const char* word, bool do_wait_line,
                                      std::mutex* signal_mutex, std::condition_variable* signal) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::Release";
  if (id != 0) {
    if (do_wait_line) WriteLevelLog(LOG_LEVEL_DEBUG, "%s : do wait %s thread end", kFun, word);
    int64_t waited = 0;
    for (;;) {
      if (signal) {
        // A notification reaches only a thread that is already waiting, so it is repeated in every
        // round for one that begins its wait later. Holding the waiter's mutex keeps it from
        // falling between the waiter's test and its sleep.
        std::lock_guard<std::mutex> hold(*signal_mutex);
        signal->notify_all();
      }
      if (platform::WaitThread(id, static_cast<int>(m_timings.join_attempt_ms))) break;
      waited += m_timings.join_attempt_ms;
      if (waited >= m_timings.join_limit_ms) {
        WriteLevelLog(LOG_LEVEL_ERROR, "%s : %s thread did not end within %lld ms, waiting again", kFun, word,
                      static_cast<long long>(waited));
        waited = 0;
      }
    }
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s : %s thread ended, release its thread context", kFun, word);
    // Zero marks the thread as joined, so a further call with this id would not wait on it again.
    id = 0;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_sptr_%s_thread end", kFun, word);
}

// The order matters: first the transfers lose their registry entries, then the stop flag is set,
// then blocked requests are released, and only then are the threads joined. Joining before the
// flag is set would wait for loops that have no reason to end.
void BackgroundThreadUtil::Release() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::Release";
  if (m_released) return;
  // Set before the work begins, so the destructor does not run the sequence a second time, even if
  // an exception cut it short.
  m_released = true;
  // The destructor may be the caller, and an exception leaving a destructor ends the process;
  // everything is therefore caught here.
  try {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter ", kFun);
    // A running download such as GetUpdatePackageThroughAliyun goes on only while its entry holds
    // the downloading status, so taking the entries away stops it as the flag does.
    m_file_transfer_manager.ClearTransferEntries();
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_file_transfer_manager set end", kFun);
    {
      // The flag changes under the mutex that its readers take, so a waiter that tests it under
      // this mutex cannot miss the notification that follows.
      std::lock_guard<std::mutex> hold(m_stop_flag_mutex);
      m_stop_flag = true;
    }
    m_stop_condition.notify_all();
    // A thread blocked in a request, a connection attempt or the
    // reconnection wait returns now: the main link is stopped for good.
    if (m_ptr_chat_message_routines) m_ptr_chat_message_routines->Shutdown();
    JoinThread(m_keep_alive_thread, "keep_alive", true, &m_keep_alive_mutex, &m_keep_alive_condition);
    JoinThread(m_auto_reconnection_thread, "auto_reconnection", true, &m_auto_reconnection_mutex,
               &m_auto_reconnection_condition);
    JoinThread(m_windows_crash_report_thread, "windows_crash_report", true, &m_windows_crash_report_mutex,
               &m_windows_crash_report_condition);
    if (m_notification_catch_thread) WriteLevelLog(LOG_LEVEL_DEBUG, "%s : notify_all notification_catch thread", kFun);
    JoinThread(m_notification_catch_thread, "notification_catch", true, &m_notification_catch_mutex,
               &m_notification_catch_condition);
    // No signal is passed for the queue threads: a consumer asleep in WaitForQueueWake comes back
    // after at most queue_poll_ms and then finds the stop flag set.
    JoinThread(m_message_post_catch_thread, "message_post_catch", false, nullptr, nullptr);
    JoinThread(m_msg_for_p2p_host_thread, "msg_for_p2p_host", true, nullptr, nullptr);
    JoinThread(m_msg_for_p2p_client_thread, "msg_for_p2p_client", true, nullptr, nullptr);
    // Block requests not taken hold peer links of the routines' listener:
    // they go now, while the listener's I/O service still exists.
    Queue left;
    {
      // The swap keeps the locked part short: the entries are destroyed when `left` goes out of
      // scope, after the mutex has been released, so their destructors do not run under the
      // queue's lock.
      std::lock_guard<std::mutex> hold(m_msg_for_p2p_host_queue_mutex);
      left.swap(m_msg_for_p2p_host_queue);
    }
  } catch (...) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s", kFun);
  }
}

// ---- queues ----

void BackgroundThreadUtil::Append(Queue& queue, std::mutex& mutex, uiadaptor::NotificationPtr entry) {
  {
    // The entry must be in the queue before the wake count moves. Were the count moved first, a
    // consumer could read the new count, find the queue still empty and sleep a whole poll period
    // beside a waiting entry. The entry must not be null: DrainQueue takes null for an empty
    // queue, and the duplicate checks below dereference each entry.
    std::lock_guard<std::mutex> hold(mutex);
    queue.push_back(std::move(entry));
  }
  WakeQueueConsumers();
}

uint64_t BackgroundThreadUtil::QueueWakeCount() {
  std::lock_guard<std::mutex> hold(m_queue_wake_mutex);
  return m_queue_wakes;
}

void BackgroundThreadUtil::WakeQueueConsumers() {
  {
    std::lock_guard<std::mutex> hold(m_queue_wake_mutex);
    // One count serves all the queues, so an append to one also wakes the consumers of the others;
    // they find nothing and wait again with the new count.
    ++m_queue_wakes;
  }
  // Consumers of different queues sleep on this one condition, so waking a single thread could
  // pick one whose queue is empty.
  m_queue_wake.notify_all();
}

// Returns at once if the count has already moved past `seen`: with 7 read before the queue was
// checked and an append making it 8, there is no sleep. Otherwise it ends at the next append or
// after queue_poll_ms, and the caller must look at its queue again in either case.
void BackgroundThreadUtil::WaitForQueueWake(uint64_t seen) {
  std::unique_lock<std::mutex> hold(m_queue_wake_mutex);
  m_queue_wake.wait_for(hold, std::chrono::milliseconds(m_timings.queue_poll_ms),
                        [&] { return m_queue_wakes != seen; });
}

void BackgroundThreadUtil::PushNotification(uiadaptor::NotificationPtr notification) {
  Append(m_notification_queue, m_notification_queue_mutex, std::move(notification));
}

void BackgroundThreadUtil::PostMessageRequest(uiadaptor::NotificationPtr request) {
  Append(m_message_post_queue, m_message_post_queue_mutex, std::move(request));
}

void BackgroundThreadUtil::PushP2PNotification(uiadaptor::NotificationPtr notification) {
  Append(m_msg_for_p2p_host_queue, m_msg_for_p2p_host_queue_mutex, std::move(notification));
}

void BackgroundThreadUtil::PostFileTransferRequest(uiadaptor::NotificationPtr job) {
  Append(m_msg_for_p2p_client_queue, m_msg_for_p2p_client_queue_mutex, std::move(job));
}

// DrainQueue takes an entry out before handling it, so a request in progress is not counted and 0
// does not mean that the thread is idle.
size_t BackgroundThreadUtil::PendingMessagePostCount() {
  std::lock_guard<std::mutex> hold(m_message_post_queue_mutex);
  return m_message_post_queue.size();
}

void BackgroundThreadUtil::PostSessionUpdateRequest() {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter ", "bussiness::BackgroundThreadUtil::PostSessionUpdateRequest");
  {
    // The search and the append share one hold of the lock; with two separate holds, two callers
    // could both find no request and both add one. A request already being handled has left the
    // queue, so a call made meanwhile queues a fresh one and later changes are not lost.
    std::lock_guard<std::mutex> hold(m_message_post_queue_mutex);
    for (const auto& entry : m_message_post_queue)
      if (entry->GetType() == uiadaptor::CHATMESSAGETYPE_SESSION_UPDATE_REQUEST) return;
    m_message_post_queue.push_back(std::make_shared<uiadaptor::SessionUpDateRequest>());
  }
  WakeQueueConsumers();
}

void BackgroundThreadUtil::PostRefreshOgranizationRequest() {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter ", "bussiness::BackgroundThreadUtil::PostRefreshOgranizationRequest");
  {
    // As for the session refresh, but only a waiting request of this type holds back a new one.
    // The check relies on the class appended below reporting the type tested here.
    std::lock_guard<std::mutex> hold(m_message_post_queue_mutex);
    for (const auto& entry : m_message_post_queue)
      if (entry->GetType() == uiadaptor::CHATMESSAGETYPE_ORGNAZATION_CHANGE) return;
    m_message_post_queue.push_back(std::make_shared<uiadaptor::GetOrgnazationChangeRequestNotification>());
  }
  WakeQueueConsumers();
}

void BackgroundThreadUtil::DrainQueue(Queue& queue, std::mutex& mutex, const char* fun,
                                      void (BackgroundThreadUtil::*handle)(const uiadaptor::NotificationPtr&)) {
  // The stop flag is tested before each entry, so a stop ends the loop after the entry in hand,
  // and whatever is still queued stays unhandled.
  while (!IsStopRequested()) {
    // The count is read before the queue, so an append between the two wakes the wait.
    const uint64_t seen = QueueWakeCount();
    uiadaptor::NotificationPtr entry;
    {
      // The lock covers only the removal. The handler runs without it, so it may append to the
      // same queue without blocking itself.
      std::lock_guard<std::mutex> hold(mutex);
      if (!queue.empty()) {
        entry = queue.front();
        queue.pop_front();
      }
    }
    if (!entry) {
      WaitForQueueWake(seen);
      continue;
    }
    // Each entry has its own try block, so a failing one costs only itself: it has already left
    // the queue, is not retried, and the loop goes on with the next.
    try {
      if (handle)
        (this->*handle)(entry);
      else
        DropEntry(entry, fun);
    } catch (const std::exception& e) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), fun);
    } catch (...) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s", fun);
    }
  }
}

// ---- signals ----

void BackgroundThreadUtil::SignalNotificationStart() {
  // This start is a latch and not a count: a call made before the thread waits is kept, and
  // repeated calls leave the flag as it is.
  std::lock_guard<std::mutex> hold(m_notification_catch_mutex);
  m_notification_started = true;
  m_notification_catch_condition.notify_all();
}

void BackgroundThreadUtil::SignalKeepAliveStart() {
  std::lock_guard<std::mutex> hold(m_keep_alive_mutex);
  // The waiter compares this count with the last one it saw, so a signal given while it is busy is
  // still noticed. Several merge into one: if it saw 3 and two signals follow, its next wait
  // returns at once and takes 5.
  ++m_keep_alive_signals;
  m_keep_alive_condition.notify_all();
}

void BackgroundThreadUtil::WakeReconnectThread() {
  std::lock_guard<std::mutex> hold(m_auto_reconnection_mutex);
  // Clearing the mark tells EnterReconnecting that a wake is already pending, so it adds no second
  // one before the thread has run.
  m_auto_reconnection_waiting = false;
  ++m_auto_reconnection_signals;
  m_auto_reconnection_condition.notify_all();
}

// ---- status entry points ----

void BackgroundThreadUtil::WakeUpAutoReConnect() { EnterReconnecting(CONNECTION_STATUS_OFFLINE); }

// A status that is neither `from`, offline nor reconnecting, such as logged out, is left alone and
// wakes nobody.
void BackgroundThreadUtil::EnterReconnecting(int from) {
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!r) return;
  bool report = false;
  {
    // The move to reconnecting and its wake-up are one step under the
    // thread's lock: a caller that finds the status already reconnecting
    // then finds that wake-up delivered too, and wakes the thread again only
    // while it waits in a pause (a retry now). Otherwise a caller between
    // another's move and its wake-up could add a second wake-up that cuts
    // the first pause short.
    std::lock_guard<std::mutex> hold(m_auto_reconnection_mutex);
    // The second exchange covers a status that changed on the way: a caller passing online may
    // find that another thread has just set offline, and that is moved to reconnecting as well.
    // When `from` is offline itself, it would only repeat the first.
    const bool moved =
        r->CompareAndSetLoginConnectionStatusUnreported(from, CONNECTION_STATUS_RECONNECTING, report) ||
        (from != CONNECTION_STATUS_OFFLINE &&
         r->CompareAndSetLoginConnectionStatusUnreported(CONNECTION_STATUS_OFFLINE, CONNECTION_STATUS_RECONNECTING,
                                                         report));
    // Without a move: only a thread blocked with no signal pending is woken.
    if (moved || (r->GetLoginConnectionStatus() == CONNECTION_STATUS_RECONNECTING && m_auto_reconnection_waiting)) {
      // Clearing the mark limits racing callers to one wake. The first moves the status and raises
      // the count from 4 to 5; the second finds reconnecting with the mark false and adds nothing.
      m_auto_reconnection_waiting = false;
      ++m_auto_reconnection_signals;
      m_auto_reconnection_condition.notify_all();
    }
  }
  // The exchange above only notes that a report is due. It is delivered here, after the lock is
  // released, because the callback may come back into this class and need the same mutex.
  if (report) r->DrainStatusReports();
}

// After a logout nothing is done, so a late close cannot turn logged out into offline. In every
// other status the waiting requests are cancelled, and the status is changed first, so that a
// request released by the cancel already finds the new one.
void BackgroundThreadUtil::OnConnectionClosed() {
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!r) return;
  const int status = r->GetLoginConnectionStatus();
  if (status == CONNECTION_STATUS_LOGGED_OUT) return;
  if (status == CONNECTION_STATUS_ONLINE) {
    r->SetLoginConnectionStatus(CONNECTION_STATUS_OFFLINE);
  } else if (status == CONNECTION_STATUS_RECONNECTING) {
    r->SetLoginConnectionStatus(CONNECTION_STATUS_OFFLINE);
    // The reconnection thread may be in a pause between attempts; the wake lets it see the changed
    // status now and not only when the pause runs out.
    WakeReconnectThread();
  }
  r->DisconnectAndCancelRequests();
}

void BackgroundThreadUtil::ForceLogout() {
  ChatMessageRoutines* r = m_ptr_chat_message_routines;
  if (!r) return;
  const int status = r->GetLoginConnectionStatus();
  if (status == CONNECTION_STATUS_LOGGED_OUT) return;
  // The status is set before the link is closed: should the closing lead to OnConnectionClosed,
  // that finds logged out and returns. In the other order it could still see online and set
  // offline.
  r->SetLoginConnectionStatus(CONNECTION_STATUS_LOGGED_OUT);
  r->DisconnectAndCancelRequests();
  // This tests the status read before the change. Only a thread that was reconnecting may be
  // sitting in a pause that the logout has to end.
  if (status == CONNECTION_STATUS_RECONNECTING) WakeReconnectThread();
}

// ---- reports ----

void BackgroundThreadUtil::NotifyUI(uiadaptor::NotificationPtr notification) {
  // The callback runs on the calling thread, so the time it takes is added to the caller's work.
  if (m_notification_callback) m_notification_callback(std::move(notification));
}

void BackgroundThreadUtil::SendConnectionStatusToUI(int status) {
  if (!m_notification_callback) return;
  auto notification = std::make_shared<uiadaptor::ConnectionStatusChangeNotification>();
  notification->connection_status = status;
  m_notification_callback(notification);
}

void BackgroundThreadUtil::SendMessageDataUpdateMessageToUI(
    std::shared_ptr<uiadaptor::MessageDataNotification> notification) {
  if (!notification) return;
  // The lock is held across the callback, so message reports reach the UI side one at a time and
  // in the order of their log lines. The callback must not call this method again on the same
  // thread: the mutex is not recursive.
  std::lock_guard<std::mutex> hold(m_message_report_mutex);
  const uiadaptor::MsgData& m = notification->msg_data;
  // The line is written even when no callback is installed. The casts match the %u formats, so a
  // negative value shows as a large number: -1 appears as 4294967295.
  WriteLevelLog(LOG_LEVEL_DEBUG,
                "%s :\n session_id:%u\n two_man_session_id:%u\n session_type:%u\n msg_type:%u\n msg_id:%u\n "
                "msg_unsent_seq:%u\n msg_from_uid:%u\n msg_may_has_miss_msg_before:%u\n operation_type:%u\n "
                "sending_status:%u\n previous_msg_id_of_this_session_in_server:%u\n pre_msg_id:%u\n "
                "pre_msg_unsent_seq:%u\n if_file_continues_upload:%u\n",
                "bussiness::BackgroundThreadUtil::SendMessageDataUpdateMessageToUI",
                static_cast<unsigned>(m.session_id), static_cast<unsigned>(m.two_man_session_id),
                static_cast<unsigned>(m.session_type), static_cast<unsigned>(m.msg_type),
                static_cast<unsigned>(m.msg_id), static_cast<unsigned>(m.msg_unsent_seq),
                static_cast<unsigned>(m.msg_from_uid), static_cast<unsigned>(m.msg_may_has_miss_msg_before),
                static_cast<unsigned>(m.operation_type), static_cast<unsigned>(m.sending_status),
                static_cast<unsigned>(m.previous_msg_id_of_this_session_in_server),
                static_cast<unsigned>(m.pre_msg_id), static_cast<unsigned>(m.pre_msg_unsent_seq),
                static_cast<unsigned>(m.if_file_continues_upload));
  if (m_notification_callback) m_notification_callback(notification);
}

void BackgroundThreadUtil::SendFileTransferStatusToUI(int transfer_type, uint8_t transfer_direction, int session_id,
                                                      int two_man_session_id, int msg_id, int msg_unsent_seq,
                                                      uint64_t file_size, uint64_t transferred_size,
                                                      uint8_t is_first_report, const std::string& file_url,
                                                      const std::string& file_full_path) {
  if (!m_notification_callback) return;
  // The registry is asked at the moment of reporting, so progress that arrives after a cancel is
  // dropped and the UI side sees none for a transfer it has been told is over. A caller must
  // therefore have its entry in place before its first report.
  const int status = m_file_transfer_manager.GetTransferStatus(file_url);
  if (status == 0 || status == 2) return;  // no entry, or idle (cancelled)
  auto n = std::make_shared<uiadaptor::FileTransferStausNotification>();
  FillTransferKey(*n, transfer_type, transfer_direction, session_id, two_man_session_id, msg_id, msg_unsent_seq,
                  file_url, file_full_path);
  // The report holds signed sizes. The package download casts its int64_t values to unsigned for
  // this call, and the cast here restores them unchanged.
  n->file_size = static_cast<int64_t>(file_size);
  n->transferred_size = static_cast<int64_t>(transferred_size);
  n->is_first_report = is_first_report != 0;
  m_notification_callback(n);
}

void BackgroundThreadUtil::SendFileFinishEventToUI(int transfer_type, int transfer_direction, int session_id,
                                                   int two_man_session_id, int msg_id, int msg_unsent_seq,
                                                   int error_code, const std::string& file_url,
                                                   const std::string& file_full_path, const std::string& error_text) {
  // Unlike progress, the finish is not checked against the registry; it is logged and sent
  // whatever the entry's state. Callers have to make sure that a transfer ends only once, as the
  // package download does by sending nothing when it was stopped.
  WriteLevelLog(LOG_LEVEL_INFO,
                "%s: enter \ntransefer_type = %u\ntransfer_direction = %u\nfile_url = %s\nfile_full_path = "
                "%s\nerrorcode = %d\nsession_id = %u\ntwoman_session_id = %u\nmsg_id = %u\nmsg_unsent_seq = %u\n",
                "bussiness::BackgroundThreadUtil::SendFileFinishEventToUI", static_cast<unsigned>(transfer_type),
                static_cast<unsigned>(transfer_direction), file_url.c_str(), file_full_path.c_str(), error_code,
                static_cast<unsigned>(session_id), static_cast<unsigned>(two_man_session_id),
                static_cast<unsigned>(msg_id), static_cast<unsigned>(msg_unsent_seq));
  if (!m_notification_callback) return;
  auto n = std::make_shared<uiadaptor::FinishFileTransferNotification>();
  FillTransferKey(*n, transfer_type, transfer_direction, session_id, two_man_session_id, msg_id, msg_unsent_seq,
                  file_url, file_full_path);
  // The code is passed on as given: for the update package 0 means verified, and the negative
  // values name the step that failed.
  n->result_code = error_code;
  n->result_text = error_text;
  m_notification_callback(n);
}

void BackgroundThreadUtil::AddClosedDirectConnection(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_closed_direct_connections_mutex);
  // The time is read under the lock, so of two callers with the same name the later one to enter
  // also writes the later reading.
  const int64_t now = platform::NowMillis();
  for (auto& entry : m_closed_direct_connections) {
    if (entry.name == name) {
      // A name has at most one entry, and a repeated close restarts its time: closed at 1000 and
      // again at 4000, it is kept once with 4000. The sweep that cancels transfers of long-closed
      // links thus counts from the latest close.
      entry.time = now;
      return;
    }
  }
  m_closed_direct_connections.push_back({name, now});
}

}  // namespace bussiness

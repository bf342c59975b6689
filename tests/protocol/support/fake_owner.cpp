/*
 * Plays the owner of a message filter: it keeps a login status and runs a thread that reconnects
 * on request. A caller sets the status to reconnecting and raises signals_; the thread notices the
 * new count, acts out the scripted outcome and, unless that is to hang, raises done_generation_,
 * which releases callers waiting for the result. One mutex guards the status, the script and both
 * counters, and it is released while connecting or asking the session. The filter is held as a raw
 * pointer, so Detach has to run before the filter is destroyed.
 */
#include "support/fake_owner.h"

#include "common/log_manager.h"

namespace protocol_test {

using namespace bussiness;

// The thread may run at once. thread_ is the last member declared, so the mutex, conditions and
// counters it uses are already built.
FakeOwner::FakeOwner() : thread_([this] { ReconnectLoop(); }) {}

FakeOwner::~FakeOwner() { Detach(); }

void FakeOwner::Attach(util::ChatMsgFilter* filter, const std::string& host, const std::string& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = filter;
  host_ = host;
  port_ = port;
}

// The join happens without the mutex, because the loop needs it to see stop_ and leave. A
// reconnect in progress is waited for, and filter_ is cleared once the thread can no longer use
// it. The destructor's second call finds nothing to join.
void FakeOwner::Detach() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  reconnect_signal_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = nullptr;
}

void FakeOwner::SetStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;  // tests may start from any status
}

int FakeOwner::Status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void FakeOwner::SetHasBackgroundThreadUtil(bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  background_ = present;
}

void FakeOwner::ScriptReconnect(Reconnect outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  outcome_ = outcome;
}

void FakeOwner::SetReconnectWait(std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  reconnect_wait_ = wait;
}

bool FakeOwner::HasBackgroundThreadUtil() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return background_;
}

void FakeOwner::SignalReconnectLocked() {
  // A count, not a flag, so a signal raised while the thread is busy is not lost. Several merge
  // into one pass: if handled is 1 and signals_ has reached 4, the thread runs once and sets
  // handled to 4.
  ++signals_;
  reconnect_signal_.notify_all();
}

int FakeOwner::WaitForReconnect(std::unique_lock<std::mutex>& lock) {
  WriteLevelLog(LOG_LEVEL_DEBUG,
                " ChatMessageRoutines::CheckLoginConnection reconnecting .... wait 20 sec, until reconnect success....");
  const auto wait = reconnect_wait_.count() > 0 ? reconnect_wait_
                    : filter_                   ? filter_->Scaled(util::kReconnectWait)
                                                : util::kReconnectWait;
  // The caller holds the mutex from its signal up to the wait, so the thread cannot finish in
  // between. If seen is 3, a step to 4 ends the wait; outcomes from before this call do not count.
  const unsigned seen = done_generation_;
  if (reconnect_done_.wait_for(lock, wait, [&] { return done_generation_ != seen; })) return status_;
  // A time-out reports reconnecting without reading status_ again.
  return CONNECTION_STATUS_RECONNECTING;
}

// Gives up the mutex while asking, so callbacks that need it are not blocked. status_ may have
// changed by the time this returns.
bool FakeOwner::LinkConnected(std::unique_lock<std::mutex>& lock) {
  util::ChatMsgFilter* filter = filter_;
  lock.unlock();
  auto session = filter ? filter->GetSession() : nullptr;
  const bool connected = session && session->IsConnected();
  lock.lock();
  return connected;
}

// The result differs from the status stored. With the background object the status becomes
// reconnecting and offline is returned; without it the status becomes offline and reconnecting is
// returned. Nothing waits here: the next CheckLoginConnection that finds one of these statuses
// does.
int FakeOwner::TakeClosedLinkLocked() {
  if (!background_) {
    WriteLevelLog(LOG_LEVEL_ERROR,
                  "Exception: socket not connected should be reconnect, but m_ptr_background_thread_util is "
                  "null ,fun:%s",
                  "bussiness::ChatMessageRoutines::CheckLoginConnection");
    status_ = CONNECTION_STATUS_OFFLINE;
    return CONNECTION_STATUS_RECONNECTING;
  }
  status_ = CONNECTION_STATUS_RECONNECTING;
  SignalReconnectLocked();
  return CONNECTION_STATUS_OFFLINE;
}

void FakeOwner::OnRequestLinkLost() {
  ++link_lost_calls;
  std::unique_lock<std::mutex> lock(mutex_);
  // If two requests report the same lost link, the second finds the status no longer online and
  // raises no second signal.
  if (status_ != CONNECTION_STATUS_ONLINE || LinkConnected(lock)) return;
  if (status_ == CONNECTION_STATUS_ONLINE) TakeClosedLinkLocked();  // again: unlocked while asking
}

int FakeOwner::CheckLoginConnection() {
  ++check_calls;
  std::unique_lock<std::mutex> lock(mutex_);
  WriteLevelLog(LOG_LEVEL_DEBUG, " ChatMessageRoutines::CheckLoginConnection login_status=  %d", status_);
  switch (status_) {
    case CONNECTION_STATUS_ONLINE:
      if (LinkConnected(lock)) return CONNECTION_STATUS_ONLINE;
      return TakeClosedLinkLocked();
    case CONNECTION_STATUS_OFFLINE:
      // Set before the signal, because the loop ignores signals in other statuses.
      status_ = CONNECTION_STATUS_RECONNECTING;
      if (!background_) {
        WriteLevelLog(LOG_LEVEL_ERROR,
                      "Exception: socket not connected should be reconnect, but m_ptr_background_thread_util is "
                      "null ,fun:%s",
                      "bussiness::ChatMessageRoutines::CheckLoginConnection");
        return CONNECTION_STATUS_OFFLINE;
      }
      SignalReconnectLocked();
      return WaitForReconnect(lock);
    case CONNECTION_STATUS_RECONNECTING:
      // Signals again on each call, so after an outcome of kHang, which leaves the status as it
      // is, a later call gives the thread another pass.
      if (background_) SignalReconnectLocked();
      return WaitForReconnect(lock);
    default:
      return CONNECTION_STATUS_LOGGED_OUT;
  }
}

// Starts a reconnect without waiting for it. Offline is first moved to reconnecting so that the
// loop will act; online and logged out are left alone.
void FakeOwner::WakeUpAutoReConnect() {
  ++wake_calls;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!background_) return;
  if (status_ == CONNECTION_STATUS_OFFLINE) status_ = CONNECTION_STATUS_RECONNECTING;
  if (status_ == CONNECTION_STATUS_RECONNECTING) SignalReconnectLocked();
}

void FakeOwner::OnConnectionClosed() {
  ++closed_calls;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a logout the close is merely counted: no status change and no cancelling.
    if (status_ == CONNECTION_STATUS_LOGGED_OUT) return;
    if (status_ == CONNECTION_STATUS_RECONNECTING) SignalReconnectLocked();
    status_ = CONNECTION_STATUS_OFFLINE;
  }
  // Called outside the block above because it locks the same mutex.
  DisconnectAndCancelRequests();
}

void FakeOwner::DisconnectAndCancelRequests() {
  util::ChatMsgFilter* filter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The mutex is held just to copy the pointer. Closing the socket and clearing the waiting
    // requests run without it, so threads these wake can use the owner.
    filter = filter_;
  }
  if (!filter) return;
  if (auto session = filter->GetSession()) {
    if (session->IsConnected()) session->SafeCloseSocket();
  }
  filter->Dispatcher().ClearSyncMsgContexts();
}

void FakeOwner::ReconnectLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  unsigned handled = 0;
  while (!stop_) {
    reconnect_signal_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop_ || signals_ != handled; });
    if (stop_) break;
    if (signals_ == handled) continue;
    handled = signals_;
    // The signal counts as handled even when skipped, so one left over after a successful
    // reconnect does not connect again.
    if (status_ != CONNECTION_STATUS_RECONNECTING) continue;
    ++reconnects;
    switch (outcome_) {
      case Reconnect::kHang:
        // done_generation_ stays unchanged, so waiters run out their time.
        break;
      case Reconnect::kFail:
        status_ = CONNECTION_STATUS_OFFLINE;
        ++done_generation_;
        reconnect_done_.notify_all();
        break;
      case Reconnect::kSucceed: {
        util::ChatMsgFilter* filter = filter_;
        // Copied before unlocking, since Attach may replace them during the connect.
        const std::string host = host_, port = port_;
        lock.unlock();
        const bool ok = filter && filter->ReConnectSync(host, port);
        lock.lock();
        // A logout set while the mutex was free wins over the result of the connect.
        if (status_ != CONNECTION_STATUS_LOGGED_OUT)
          status_ = ok ? CONNECTION_STATUS_ONLINE : CONNECTION_STATUS_OFFLINE;
        // Raised after a failure too, so waiters wake at once and return the offline status.
        ++done_generation_;
        reconnect_done_.notify_all();
        break;
      }
    }
  }
}

void FakeOwner::AddClosedDirectConnection(const std::string& transfer_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_links.push_back(transfer_name);
}

void FakeOwner::RemovePeerSession(int peer_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  removed_peers.push_back(peer_id);
}

void FakeOwner::ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) {
  std::lock_guard<std::mutex> lock(mutex_);
  notifications_.push_back(std::move(notification));
  notified_.notify_all();
}

// On a time-out the result holds fewer than count entries, so callers must check its size. It is a
// copy of the whole list, not just the new entries.
std::vector<uiadaptor::NotificationPtr> FakeOwner::WaitNotifications(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  notified_.wait_for(lock, limit, [&] { return notifications_.size() >= count; });
  return notifications_;
}

// The three lookups report nothing found and leave the output untouched.
bool FakeOwner::FindCompanyUser(int, int, uiadaptor::CompanyUserData*) { return false; }
bool FakeOwner::FindDepartmentById(int, uiadaptor::DepartmentData*) { return false; }
bool FakeOwner::FindCompanyById(int, uiadaptor::CompanyData*) { return false; }

}  // namespace protocol_test

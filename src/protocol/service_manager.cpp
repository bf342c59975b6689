/*
 * Accepts peer links in a loop and keeps the map of those that are open. listen_port binds the
 * acceptor and arms two timers; start_accept then builds a filter and accepts into its session's
 * socket, and handle_accept enters the link in the map and starts the next accept. Sweep, on the
 * other timer, drops links already closed and closes idle ones. io_mutex_ guards the acceptor, the
 * timers and stopped_, while map_mutex_ guards the peers.
 */
#include "protocol/service_manager.h"

#include <ctime>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "common/log_manager.h"
#include "platform/fs/descriptors.h"
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_notification_v1.h"
#include "protocol/peer_filter_reaper.h"
#include "protocol/peer_link_activity.h"

namespace util {

namespace {
constexpr char kListenName[] = "util::ServiceManager::listen_port";
constexpr char kAcceptName[] = "util::ServiceManager::handle_accept";
}  // namespace

ServiceManager::ServiceManager(boost::asio::io_context& io_service, ChatMsgOwner* owner,
                               const ServiceManagerLimits& limits)
    : io_(io_service),
      owner_(owner),
      limits_(limits),
      reaper_(std::make_shared<PeerFilterReaper>()),
      acceptor_(io_service),
      accept_timer_(io_service),
      sweep_timer_(io_service) {}

ServiceManager::~ServiceManager() {
  stop();
  // Comes after stop, so that filters released during stop can still be queued before the reaper
  // refuses more.
  reaper_->Stop(std::chrono::seconds(10));
}

void ServiceManager::SetBindStepForTesting(BindStep bind) {
  std::lock_guard<std::mutex> lock(io_mutex_);
  bind_ = std::move(bind);
}

void ServiceManager::SetPortSeedForTesting(uint32_t seed) {
  std::lock_guard<std::mutex> lock(io_mutex_);
  ports_.seed(seed);
  // Keeps listen_port from replacing this seed with the clock.
  seeded_ = true;
}

bool ServiceManager::listen_port(int& port) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' enter ", kListenName);
  std::unique_lock<std::mutex> lock(io_mutex_);
  if (!seeded_) ports_.seed(static_cast<uint32_t>(std::time(nullptr)));
  // Added to kBasePort below: a draw of 1 gives 40001 and 9999 gives 49999, so the base port
  // itself is not drawn.
  std::uniform_int_distribution<int> draw(1, 9999);
  port = limits_.first_port;
  tcp::endpoint endpoint(tcp::v4(), static_cast<unsigned short>(port));
  for (int attempt = 1;; ++attempt) {
    boost::system::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) {
      WriteLevelLog(LOG_LEVEL_ERROR, "%s: open: %s", kListenName, ec.message().c_str());
      return false;
    }
    (void)platform::SetCloseOnExec(acceptor_.native_handle());  // Asio does not ask for it
    // A failure here is not fatal, since ec is overwritten by the result of the bind.
    acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' acceptor_.bind(port = %u); ", kListenName, unsigned(port));
    ec = bind_ ? bind_(acceptor_, endpoint) : boost::system::error_code();
    if (!bind_) acceptor_.bind(endpoint, ec);
    if (!ec) break;
    const int failed = port;
    port = kBasePort + draw(ports_);
    WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' acceptor_.bind(%u) port error:errcode:%u,new port:%u ",
                  kListenName, unsigned(failed), unsigned(ec.value()), unsigned(port));
    endpoint.port(static_cast<unsigned short>(port));
    // Each attempt opens the acceptor again at the top of the loop, and opening one that is still
    // open is an error. This call also overwrites ec, so the bind error has to be logged before
    // it.
    acceptor_.close(ec);
    if (attempt >= kBindAttempts) {
      WriteLevelLog(LOG_LEVEL_WARNING, "Interface: '%s' acceptor_.bind() faild 20times go return error", kListenName);
      return false;
    }
  }
  boost::system::error_code ec;
  acceptor_.listen(tcp::acceptor::max_listen_connections, ec);
  if (ec) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: listen: %s", kListenName, ec.message().c_str());
    acceptor_.close(ec);
    return false;
  }
  const tcp::endpoint bound = acceptor_.local_endpoint(ec);
  // With first_port 0 the system picks the port, so the real number is read back from the socket.
  if (!ec) port = bound.port();
  stopped_ = false;
  // Both calls below lock io_mutex_ themselves, and it is not recursive. stopped_ is already false
  // by now, or they would return without arming anything.
  lock.unlock();
  // The loop itself runs on the I/O thread, like every later accept.
  ScheduleAccept(std::chrono::milliseconds(0));
  ScheduleSweep();
  return true;
}

// Prepares a complete filter before its link exists, so both handlers are registered by the time a
// peer can send. They share one activity record, the one Sweep reads for this link. Returns null,
// with `activity` untouched, when the filter cannot be set up.
std::shared_ptr<ChatMsgFilter> ServiceManager::NewPeerFilter(PeerLinkActivityPtr* activity) {
  boost::asio::io_context* io = &io_;
  std::shared_ptr<ChatMsgFilter> filter(
      new ChatMsgFilter(io_, owner_),
      PeerFilterDeleter{reaper_, [io] { return io->get_executor().running_in_this_thread(); }, {}});
  if (!filter->InitWithService()) return nullptr;
  // The deleter was stored before the session was known, so it is reached inside the shared
  // pointer and completed here. After a failed setup its session stays empty, and the filter is
  // simply deleted.
  std::get_deleter<PeerFilterDeleter>(filter)->session = filter->GetSession();
  *activity = std::make_shared<PeerLinkActivity>();
  auto blocks = std::make_shared<MessageHanderP2pDirectGetFileByUrlNotificationV1>(owner_, filter);
  auto finish = std::make_shared<MessageHanderP2pDirectFinishFileTransferNotificationV1>(owner_, filter);
  blocks->SetActivity(*activity);
  finish->SetActivity(*activity);
  filter->RegisterHandler(blocks);
  filter->RegisterHandler(finish);
  return filter;
}

void ServiceManager::start_accept() {
  try {
    PeerLinkActivityPtr activity;
    std::shared_ptr<ChatMsgFilter> filter = NewPeerFilter(&activity);
    std::shared_ptr<ChatMsgSession> session = filter ? filter->GetSession() : nullptr;
    if (!session) {
      WriteLevelLog(LOG_LEVEL_ERROR, "%s: no filter for the next link", "util::ServiceManager::start_accept");
      ScheduleAccept(limits_.accept_retry_delay);
      return;
    }
    std::lock_guard<std::mutex> lock(io_mutex_);
    // stop may have run while the filter was being built. The filter is declared before the lock,
    // so returning here releases it only after io_mutex_ is free.
    if (stopped_ || !acceptor_.is_open()) return;
    std::weak_ptr<ServiceManager> self = weak_from_this();
    // The completion owns the filter, which keeps the socket being accepted into alive; it holds
    // the listener weakly, so a pending accept does not prolong the listener's life.
    acceptor_.async_accept(session->Socket(), [self, filter, activity](const boost::system::error_code& error) {
      if (auto alive = self.lock()) alive->handle_accept(filter, activity, error);
    });
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", "util::ServiceManager::start_accept", e.what());
    // Unwinding has already released the lock taken in the try block, so ScheduleAccept can take
    // it. Without this call one exception would end the accept loop.
    ScheduleAccept(limits_.accept_retry_delay);
  }
}

void ServiceManager::ScheduleAccept(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(io_mutex_);
  if (stopped_ || !acceptor_.is_open()) return;
  std::weak_ptr<ServiceManager> self = weak_from_this();
  // Setting a new expiry cancels a wait still pending, whose handler then returns on its error, so
  // calls do not pile up. Even a delay of 0 passes through the timer, which moves the accept onto
  // the I/O thread.
  accept_timer_.expires_after(delay);
  accept_timer_.async_wait([self](const boost::system::error_code& error) {
    if (error) return;
    if (auto alive = self.lock()) alive->start_accept();
  });
}

void ServiceManager::handle_accept(const std::shared_ptr<ChatMsgFilter>& filter, const PeerLinkActivityPtr& activity,
                                   const boost::system::error_code& error) {
  if (error) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : error:%u", kAcceptName, unsigned(error.value()));
    // Closing the acceptor in stop ends the pending accept with this error, so the loop finishes
    // here without a retry.
    if (error == boost::asio::error::operation_aborted) return;
    // Too many open files, for one, must not turn into a hot loop.
    ScheduleAccept(limits_.accept_retry_delay);
    return;
  }
  std::shared_ptr<ChatMsgSession> session = filter->GetSession();
  (void)platform::SetCloseOnExec(session->Socket().native_handle());
  bool stopped = false;
  bool full = false;
  int id = -1;
  {
    // Under the acceptor lock, so stop cannot slip in between the check and
    // the map: nothing accepted may stay open after it.
    std::lock_guard<std::mutex> lock(io_mutex_);
    stopped = stopped_;
    // The new link is not counted yet, hence >=: with a limit of 32, the 33rd link finds 32 in the
    // map and is refused.
    full = session_count() >= static_cast<size_t>(limits_.max_links);
    if (!stopped && !full) {
      activity->Touch();  // idle from now, not from when the accept began
      id = add_session(filter, activity);
    }
  }
  boost::system::error_code ignored;
  // Ids start at 0, so -1 still means refused. A full listener goes on to the next accept below,
  // while a stopped one leaves the loop.
  if (id < 0) {
    if (full && !stopped)
      WriteLevelLog(LOG_LEVEL_WARNING, "%s : %d peer links open, the new one is closed", kAcceptName,
                    limits_.max_links);
    session->Socket().close(ignored);
    if (stopped) return;
  } else {
    // Blocks go out as one answer per request: no waiting for more to send.
    session->Socket().set_option(tcp::no_delay(true), ignored);
    // The id and the close listener are set before Start, so that a close right after it finds
    // both in place. If Start fails, the peer is removed at once and its slot is free again.
    filter->SetPeerId(id);
    session->SetCloseListener(filter.get());
    if (session->Start() != 0) remove_session(id);
  }
  start_accept();
}

int ServiceManager::add_session(const std::shared_ptr<ChatMsgFilter>& filter, const PeerLinkActivityPtr& activity) {
  std::lock_guard<std::mutex> lock(map_mutex_);
  const int id = next_id_++;
  peers_[id] = Peer{filter, activity ? activity : std::make_shared<PeerLinkActivity>()};
  return id;
}

void ServiceManager::remove_session(int id) {
  std::shared_ptr<ChatMsgFilter> gone;  // released after the lock, by the reaper when on the I/O thread
  std::lock_guard<std::mutex> lock(map_mutex_);
  auto it = peers_.find(id);
  // Not an error: stop or Sweep may have taken the peer out already.
  if (it == peers_.end()) return;
  gone = std::move(it->second.filter);
  peers_.erase(it);
}

size_t ServiceManager::session_count() const {
  std::lock_guard<std::mutex> lock(map_mutex_);
  return peers_.size();
}

// A quarter of the idle limit, kept within 10 to 1000 ms: a limit of 60000 gives 15000, cut to
// 1000; 2000 gives 500; 20 gives 5, raised to 10.
std::chrono::milliseconds ServiceManager::SweepInterval() const {
  const auto quarter = limits_.idle_limit / 4;
  if (quarter < std::chrono::milliseconds(10)) return std::chrono::milliseconds(10);
  if (quarter > std::chrono::milliseconds(1000)) return std::chrono::milliseconds(1000);
  return quarter;
}

void ServiceManager::ScheduleSweep() {
  std::lock_guard<std::mutex> lock(io_mutex_);
  if (stopped_ || !acceptor_.is_open()) return;
  std::weak_ptr<ServiceManager> self = weak_from_this();
  sweep_timer_.expires_after(SweepInterval());
  sweep_timer_.async_wait([self](const boost::system::error_code& error) {
    if (error) return;
    if (auto alive = self.lock()) {
      alive->Sweep();
      // Armed again only after the sweep is done, so sweeps do not overlap; once stopped_ is set,
      // ScheduleSweep returns early and the chain ends.
      alive->ScheduleSweep();
    }
  });
}

void ServiceManager::Sweep() {
  // The map lock is never held while a session is asked: a session's close
  // takes its own mutex first and the map lock after it.
  std::vector<std::pair<int, Peer>> peers;
  {
    std::lock_guard<std::mutex> lock(map_mutex_);
    // The copies share ownership, so each filter stays valid through the loop even if its peer is
    // removed meanwhile.
    peers.assign(peers_.begin(), peers_.end());
  }
  std::vector<std::shared_ptr<ChatMsgFilter>> closed;  // released after the lock
  for (auto& entry : peers) {
    std::shared_ptr<ChatMsgSession> session = entry.second.filter->GetSession();
    if (!session || !session->IsSocketOpen()) {
      // Closed without reaching remove_session (an owner that does not forward).
      std::lock_guard<std::mutex> lock(map_mutex_);
      auto it = peers_.find(entry.first);
      // The map was unlocked since the copy was made, so the entry may be gone by now.
      if (it != peers_.end() && it->second.filter == entry.second.filter) {
        closed.push_back(std::move(it->second.filter));
        peers_.erase(it);
      }
      continue;
    }
    // A link idle for exactly the limit is closed: at 60000 ms, 59999 stays and 60000 goes.
    if (entry.second.last_request_ms->IdleMillis() < limits_.idle_limit.count()) continue;
    WriteLevelLog(LOG_LEVEL_INFO, "%s: a peer link idle for %lld ms is closed", "util::ServiceManager::Sweep",
                  static_cast<long long>(limits_.idle_limit.count()));
    session->SafeCloseSocket();  // on the I/O thread: closes at once, the close report removes the peer
  }
}

void ServiceManager::stop() {
  {
    std::lock_guard<std::mutex> lock(io_mutex_);
    // handle_accept checks this flag and adds its peer under the same lock, so a link is either in
    // the map before the swap below or refused.
    stopped_ = true;
    boost::system::error_code ignored;
    accept_timer_.cancel();
    sweep_timer_.cancel();
    if (acceptor_.is_open()) acceptor_.close(ignored);
  }
  std::unordered_map<int, Peer> peers;
  {
    std::lock_guard<std::mutex> lock(map_mutex_);
    // Emptying the map first means that the close reports of these links find no entry in
    // remove_session, and that map_mutex_ is free while the filters stop.
    peers.swap(peers_);
  }
  // Outside every lock: each close runs the link's report on the I/O thread.
  for (auto& entry : peers) entry.second.filter->Stop();
  peers.clear();
}

}  // namespace util

/*
 * Provides the moving parts around a direct link: a thread for the listener's I/O context, an
 * owner that answers peers, the client's link and raw sockets. A request reaches PeerOwner through
 * its notification callback, is queued under mutex_, and is answered by ServeLoop on the owner's
 * own thread over the link it came on. That one mutex guards the served content, the queue and the
 * recorded results, and is released around sends and calls into the listener. Both classes declare
 * their thread as the last member, so the state it uses exists before it starts.
 */
#include "peer_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_v1.h"
#include "records/notifications.h"
#include "store/file_transfer_info.h"

namespace peer_test {

// work_ keeps run() from returning while the context is idle. A std::thread has no timed join, so
// done_ is set under the mutex after run() ends to give Stop something it can wait for with a
// limit.
IoThread::IoThread() : work_(io_.get_executor()), thread_([this] {
  io_.run();
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  cond_.notify_all();
}) {}

IoThread::~IoThread() { Stop(); }

// Dropping work_ lets run() return once the pending handlers are finished; after five seconds
// stop() makes it return without them. A second call, such as the destructor's after an explicit
// Stop, finds the thread already joined and does nothing.
void IoThread::Stop() {
  if (!thread_.joinable()) return;
  work_.reset();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cond_.wait_for(lock, 5s, [this] { return done_; })) io_.stop();
  }
  thread_.join();
}

PeerOwner::PeerOwner(int uid) : uid_(uid), thread_([this] { ServeLoop(); }) {
  SetStatus(bussiness::CONNECTION_STATUS_ONLINE);
}

PeerOwner::~PeerOwner() {
  Shutdown();
  Release();
}

void PeerOwner::SetListener(const std::shared_ptr<util::ServiceManager>& listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = listener;
}

// Resetting file_ matters because ServeLoop prefers it over content_ whenever it is set.
void PeerOwner::Serve(const std::string& file_url, const std::string& content) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_url_ = file_url;
  content_ = content;
  file_.reset();
}

void PeerOwner::ServeFile(const util::FileTransferInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_url_ = info.file_url;
  content_.clear();
  file_ = info;
}

// The queue is swapped out under the lock but destroyed after it, so a link that closes with its
// last notification can call back into this owner without deadlocking on mutex_.
void PeerOwner::Release() {
  std::deque<uiadaptor::NotificationPtr> queued;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued.swap(queue_);
  }
  queued.clear();
}

void PeerOwner::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cond_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int PeerOwner::served_blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return served_;
}

// The listener is called without mutex_ held, and through a weak pointer, so the owner does not
// keep it alive. If it is already gone, the id is still recorded.
void PeerOwner::RemovePeerSession(int peer_id) {
  std::shared_ptr<util::ServiceManager> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removed_.push_back(peer_id);
    listener = listener_.lock();
  }
  if (listener) listener->remove_session(peer_id);
}

void PeerOwner::AddClosedDirectConnection(const std::string& transfer_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_.push_back(transfer_name);
}

std::vector<int> PeerOwner::RemovedPeers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return removed_;
}

std::vector<std::string> PeerOwner::ClosedTransfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

// The base class gets the notification before it is moved into the queue. Other types than block
// requests and finish notices are kept there but never answered.
void PeerOwner::ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) {
  FakeOwner::ProcessMessageDataNotificationCallback(notification);
  const int type = notification->GetType();
  if (type != uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_GET_FILE_BY_URL_REQ &&
      type != uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(notification));
  }
  cond_.notify_all();
}

// The lock is held except while waiting and sending. A stop wins over queued work, so requests
// left in the queue at Shutdown get no answer.
void PeerOwner::ServeLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cond_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    uiadaptor::NotificationPtr next = queue_.front();
    queue_.pop_front();
    const std::string file_url = file_url_;
    // A reference, not a copy: it may be read only while the lock is held, since Serve can replace
    // the content during a send.
    const std::string& content = content_;
    if (auto request = std::dynamic_pointer_cast<uiadaptor::P2pDirectGetFileByUrlReqNotification>(next)) {
      uiadaptor::P2pDirectGetFileByUrlRsp block;
      block.file_url = request->file_url;
      block.file_block_index = request->file_block_index;
      const int64_t offset = request->file_block_index * request->file_block_size;
      if (request->file_url != file_url) {
        block.m_rcode = -101;
        block.m_rmsg = "no such file";
      } else if (file_) {
        util::FileTransferBlockState state;
        block.m_rcode = store_.ReadFileBlock(*file_, request->file_block_index, block.file_response_bytes, state,
                                             block.m_rmsg);
        block.file_block_actrual_length = static_cast<int64_t>(block.file_response_bytes.size());
        block.file_verify_method = 1;
        block.file_verify_bytes = state.check;
      } else if (offset < 0 || offset > static_cast<int64_t>(content.size())) {
        block.m_rcode = -101;
        block.m_rmsg = "no such file";
      } else {
        block.file_response_bytes = content.substr(static_cast<size_t>(offset), request->file_block_size);
        block.file_block_actrual_length = static_cast<int64_t>(block.file_response_bytes.size());
        block.file_verify_method = 1;
        block.file_verify_bytes = std::string(
            1, static_cast<char>(util::BlockCheckByte(block.file_response_bytes.data(), block.file_response_bytes.size())));
      }
      // Counts answers built, refusals included, and is raised before the send, so a reader of the
      // count cannot assume the bytes have left.
      ++served_;
      lock.unlock();
      (void)util::MessageHanderP2pDirectGetFileByUrlNotificationV1::AsyncSendMessage(
          *request->direct_connection, uid_, static_cast<uint32_t>(request->seq), block);
      lock.lock();
    } else if (auto finish = std::dynamic_pointer_cast<uiadaptor::FinishFileTransferNotification>(next)) {
      // A notice that came through the relay has no direct link and gets no answer here.
      lock.unlock();
      uiadaptor::P2pDirectFinishFileTransferRsp answer;
      if (finish->direct_connection)
        (void)util::MessageHanderP2pDirectFinishFileTransferNotificationV1::AsyncSendMessage(
            *finish->direct_connection, uid_, static_cast<uint32_t>(finish->seq), answer);
      lock.lock();
    }
  }
}

std::shared_ptr<util::ServiceManager> StartListener(IoThread& io, PeerOwner& owner, int* port,
                                                    util::ServiceManagerLimits limits) {
  // The default base port is turned into 0, so the system picks a free port and runs side by side
  // do not collide. The owner learns of the listener before it accepts, so the first link to close
  // can already be removed.
  if (limits.first_port == util::ServiceManager::kBasePort) limits.first_port = 0;
  auto listener = std::make_shared<util::ServiceManager>(io.io(), &owner, limits);
  owner.SetListener(listener);
  if (!listener->listen_port(*port)) return nullptr;
  return listener;
}

std::unique_ptr<util::ChatMsgFilter> ConnectOutgoingLink(const std::vector<uiadaptor::HostAddressData>& addresses,
                                                         size_t* used) {
  auto link = std::make_unique<util::ChatMsgFilter>(nullptr);
  link->RegisterHandler(std::make_shared<util::MessageHanderP2pDirectGetFileByUrlV1>());
  link->RegisterHandler(std::make_shared<util::MessageHanderP2pDirectFinishFileTransferV1>());
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (link->ConnectSync(addresses[i].ip, addresses[i].port)) {
      if (used) *used = i;
      return link;
    }
  }
  return nullptr;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
std::string MakeContent(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

int ConnectRaw(int port, int receive_buffer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Before the connect, so the window offered follows it.
  if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waiting data counts as not closed, and one byte of it is consumed. A timeout or a failed poll
// also gives false.
bool ClosedByPeer(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, 0) <= 0;
}

}  // namespace peer_test

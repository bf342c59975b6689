// Shared parts of the peer-transfer tests and benchmark: the business layer's
// I/O thread for the listener, an owner that serves a file's blocks the way
// the direct-transfer thread does, and the outgoing link a receiving client
// builds (its two request handlers, the offered addresses tried in order).
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/chat_msg_filter.h"
#include "protocol/service_manager.h"
#include "records/account_data.h"
#include "store/file_transfer_manager.h"
#include "support/fake_owner.h"

namespace peer_test {

using namespace std::chrono_literals;

constexpr int kBlockSize = 200000;

// An I/O service run by one thread until Stop (bounded, then joined).
class IoThread {
 public:
  IoThread();
  ~IoThread();
  boost::asio::io_context& io() { return io_; }
  void Stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool done_ = false;
  std::thread thread_;
};

// The owner of the peer links: forwards closed links to the listener and,
// with a file to serve, answers block requests and finish notices on their
// link from a thread of its own (as the business layer's direct-transfer
// thread does). Every notification is also kept by the base class.
class PeerOwner : public protocol_test::FakeOwner {
 public:
  explicit PeerOwner(int uid = 2001);
  ~PeerOwner() override;

  void SetListener(const std::shared_ptr<util::ServiceManager>& listener);
  // Serves `content` under `file_url`; block requests for another key get -101.
  void Serve(const std::string& file_url, const std::string& content);
  // Serves the file of `info` (its local path, size and blocks) under its
  // URL, each block read with the transfer store as the sending client does.
  void ServeFile(const util::FileTransferInfo& info);
  // Drops the notifications still queued for serving (and their links).
  void Release();
  void Shutdown();  // ends the serving thread (before the listener stops)

  void RemovePeerSession(int peer_id) override;
  void AddClosedDirectConnection(const std::string& transfer_name) override;
  // What the links reported when they closed, in order.
  std::vector<int> RemovedPeers() const;
  std::vector<std::string> ClosedTransfers() const;
  void ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) override;

  int served_blocks() const;

 private:
  void ServeLoop();

  const int uid_;
  std::weak_ptr<util::ServiceManager> listener_;
  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<uiadaptor::NotificationPtr> queue_;
  std::string file_url_, content_;
  std::optional<util::FileTransferInfo> file_;  // ServeFile's, in place of content_
  util::FileTransferManager store_;
  bool stop_ = false;
  int served_ = 0;
  std::vector<int> removed_;
  std::vector<std::string> closed_;
  std::thread thread_;
};

// A listener on the owner's I/O thread, bound to a free port (0) unless the
// limits say otherwise.
std::shared_ptr<util::ServiceManager> StartListener(IoThread& io, PeerOwner& owner, int* port,
                                                    util::ServiceManagerLimits limits = {});

// The outgoing link: registers the block and finish request handlers, then
// tries `addresses` in order; null when none connects. `*used` is the index
// of the address that connected.
std::unique_ptr<util::ChatMsgFilter> ConnectOutgoingLink(const std::vector<uiadaptor::HostAddressData>& addresses,
                                                         size_t* used = nullptr);

// Deterministic file content.
std::string MakeContent(size_t size, unsigned seed);

// A plain TCP client socket to 127.0.0.1:port, with a receive buffer of
// `receive_buffer` bytes when not 0 (a small window); -1 on failure.
int ConnectRaw(int port, int receive_buffer = 0);
// Whether the peer closed `fd` within `limit` (read gives 0 or an error).
bool ClosedByPeer(int fd, std::chrono::milliseconds limit);

// Waits until `predicate` holds, at most `limit`.
template <class Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace peer_test

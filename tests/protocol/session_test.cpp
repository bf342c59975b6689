// The connection session: the connect limit against a listener whose queue is
// full, a refused connect, the close limit, local addresses and send options,
// Start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/protocol_test_base.h"
#include "wire/SessionMsg.pb.h"

namespace protocol_test {
namespace {

using Clock = std::chrono::steady_clock;

// A listener on 127.0.0.1 with backlog 0 whose queue is filled with
// connections that are never accepted, so further connects hang.
class FullListener {
 public:
  FullListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 0) != 0) return;
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Connect until one does not complete within 300 ms: the queue is full.
    for (int i = 0; i < 64; ++i) {
      const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd p{c, POLLOUT, 0};
      if (poll(&p, 1, 300) == 1) {
        int err = 0;
        socklen_t l = sizeof err;
        getsockopt(c, SOL_SOCKET, SO_ERROR, &err, &l);
        if (err == 0) {
          queued_.push_back(c);
          continue;
        }
      }
      close(c);
      full_ = true;
      break;
    }
  }
  ~FullListener() {
    for (int c : queued_) close(c);
    if (fd_ >= 0) close(fd_);
  }
  bool full() const { return full_ && port_ != 0; }
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<int> queued_;
};

TEST(SessionConnectTest, ConnectLimitEndsAHangingConnect) {
  LogCapture log;
  FullListener listener;
  ASSERT_TRUE(listener.full());
  util::ChatMsgFilter filter(nullptr);
  filter.SetTimeoutScale(0.05);  // 500 ms
  const auto start = Clock::now();
  EXPECT_FALSE(filter.ConnectSync("127.0.0.1", listener.port()));
  const auto spent = Clock::now() - start;
  EXPECT_GE(spent, 400ms);
  EXPECT_LT(spent, 3s);
  EXPECT_EQ(log.Count("async connection time out"), 1u);
  ASSERT_NE(filter.GetSession(), nullptr);
  EXPECT_FALSE(filter.GetSession()->IsSocketOpen());
}

TEST(SessionConnectTest, ConnectLimitKeepsTheRealTenSeconds) {
  FullListener listener;
  ASSERT_TRUE(listener.full());
  util::ChatMsgFilter filter(nullptr);
  const auto start = Clock::now();
  EXPECT_FALSE(filter.ConnectSync("127.0.0.1", listener.port()));
  const auto spent = Clock::now() - start;
  EXPECT_GE(spent, 9500ms);
  EXPECT_LT(spent, 14s);
}

TEST(SessionConnectTest, RefusedConnectFailsAtOnce) {
  LogCapture log;
  // A port that was free a moment ago and has no listener now.
  std::string port;
  {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = std::to_string(ntohs(addr.sin_port));
    close(fd);
  }
  util::ChatMsgFilter filter(nullptr);
  const auto start = Clock::now();
  EXPECT_FALSE(filter.ConnectSync("127.0.0.1", port));
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_GE(log.Count("util::ChatMsgSession::Connect: connect error:"), 1u);
  EXPECT_FALSE(filter.ConnectSync("host.invalid", "1"));  // resolution fails: false, no throw
}

// Blocks the I/O thread, as a misbehaving push handler would, and tells the
// test once it does.
class BlockingHander : public util::MessageHanderBase {
 public:
  bool HandleMessage(util::ChatMessagePtr) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entered_ = true;
    }
    entered_signal_.notify_all();
    std::this_thread::sleep_for(3s);
    return true;
  }
  uint16_t GetSendCmdId() const override { return 1102; }
  uint16_t GetRecvCmdId() const override { return 1101; }
  bool WaitEntered(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return entered_signal_.wait_for(lock, limit, [this] { return entered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable entered_signal_;
  bool entered_ = false;
};

TEST_F(ProtocolTest, CloseLimitKeepsTheRealTwoSeconds) {
  auto blocking = std::make_shared<BlockingHander>();
  filter->RegisterHandler(blocking);
  ConnectOnline();
  ASSERT_EQ(server.Control(R"({"op":"push","cmdid":1101,"empty":true})")["event"].asString(), "ok");
  ASSERT_TRUE(blocking->WaitEntered(10s));  // the handler now holds the I/O thread
  auto session = filter->GetSession();
  const auto start = Clock::now();
  session->SafeCloseSocket();
  const auto spent = Clock::now() - start;
  EXPECT_GE(spent, 1800ms);
  EXPECT_LT(spent, 2900ms);
  EXPECT_EQ(log.Count("socket not closed within 2000 ms"), 1u);
}

TEST_F(ProtocolTest, LocalAddressesOfAConnectedSocketOnly) {
  ConnectOnline();
  auto session = filter->GetSession();
  // Small frames leave at once instead of waiting behind an unacknowledged one.
  boost::asio::ip::tcp::no_delay no_delay;
  boost::system::error_code error;
  session->Socket().get_option(no_delay, error);
  EXPECT_FALSE(error);
  EXPECT_TRUE(no_delay.value());
  std::string ip, port;
  ASSERT_TRUE(session->GetLocalEndpoint(&ip, &port));
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_NE(port, "0");
  std::vector<uiadaptor::HostAddressData> list;
  if (session->GetLocalHostIpList(&list)) {  // the host name may not resolve here
    ASSERT_GE(list.size(), 1u);
    EXPECT_EQ(list[0].ip, "127.0.0.1");
    EXPECT_EQ(list[0].port, port);
    for (size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i].port, "");
  }
  session->SafeCloseSocket();
  list.clear();
  EXPECT_FALSE(session->GetLocalEndpoint(&ip, &port));
  EXPECT_FALSE(session->GetLocalHostIpList(&list));
  EXPECT_TRUE(list.empty());
}

TEST(SessionStartTest, StartOnAClosedSocketIsRefused) {
  boost::asio::io_context io;
  auto session = std::make_shared<util::ChatMsgSession>(io);
  EXPECT_EQ(session->Start(), -1000);
  EXPECT_FALSE(session->IsConnected());
}

}  // namespace
}  // namespace protocol_test

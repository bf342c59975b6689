// The peer listener: the port rule, peer ids, the bound on links, the idle
// rule, and stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>

#include <cstdlib>
#include <vector>

#include "peer_support.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_v1.h"
#include "support/protocol_test_base.h"

namespace peer_test {
namespace {

using boost::asio::ip::tcp;

// Records every port tried; the first `failures` binds fail, later ones bind
// an ephemeral loopback port instead of the one asked for.
struct CountingBind {
  int failures = 0;
  std::vector<int> ports;
  // The returned step captures this, so the object must neither move nor go away while
  // listen_port() can still call the step.
  util::ServiceManager::BindStep Step() {
    return [this](tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
      ports.push_back(endpoint.port());
      boost::system::error_code ec;
      // The port is recorded first, so the size already counts this attempt. With failures = 1 the
      // first call sees 1 <= 1 and fails, the second sees 2 and binds.
      if (static_cast<int>(ports.size()) <= failures) return boost::system::error_code(EADDRINUSE, boost::system::system_category());
      acceptor.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), ec);
      return ec;
    };
  }
};

// attempts is failures + 1, capped at 20: 7 failures give 8 attempts, while 20 and 50 both stop at
// 20 without listening.
struct PortCase {
  int failures;
  bool listening;
  size_t attempts;
};

class PeerListenerTest : public ::testing::Test {
 protected:
  // Also runs after a failed ASSERT, and for tests that never set listener, hence the null check.
  // In the stop test it calls stop() a second time, so stopping twice has to work.
  void TearDown() override {
    if (listener) listener->stop();
    owner.Shutdown();
    listener.reset();
  }
  // Members are destroyed in reverse order, so the listener's reference goes first and the I/O
  // thread and owner it was built on outlive it.
  IoThread io;
  PeerOwner owner;
  std::shared_ptr<util::ServiceManager> listener;
};

TEST_F(PeerListenerTest, PortRuleTriesFortyThousandThenAtMostNineteenRandomPorts) {
  const PortCase cases[] = {{0, true, 1}, {1, true, 2}, {7, true, 8}, {19, true, 20}, {20, false, 20}, {50, false, 20}};
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.failures);
    util::ServiceManagerLimits limits;  // the real first port: the seam takes no real port
    // Each case gets a new manager and a new CountingBind, so the attempts of one case do not
    // count in the next.
    auto manager = std::make_shared<util::ServiceManager>(io.io(), &owner, limits);
    CountingBind bind;
    bind.failures = c.failures;
    manager->SetBindStepForTesting(bind.Step());
    // A fixed seed repeats the same draws on each run; the checks below still look only at the
    // range, not at particular ports.
    manager->SetPortSeedForTesting(7);
    int port = -1;
    EXPECT_EQ(manager->listen_port(port), c.listening);
    // Must be an ASSERT, since ports[0] is read next.
    ASSERT_EQ(bind.ports.size(), c.attempts);
    EXPECT_EQ(bind.ports[0], 40000);
    for (size_t i = 1; i < bind.ports.size(); ++i) {
      EXPECT_GE(bind.ports[i], 40001);
      EXPECT_LE(bind.ports[i], 49999);
    }
    // After a failure port still holds a plausible number, so only the return value tells whether
    // anything is listening.
    if (!c.listening) {
      EXPECT_GE(port, 40001);  // a drawn port that was never tried
      EXPECT_LE(port, 49999);
    }
    manager->stop();
  }
}

TEST_F(PeerListenerTest, FortyThousandTakenGivesARandomPortThatAccepts) {
  // 40000 is refused as taken without touching it (the web bridge may hold
  // it); every other port is bound for real.
  std::vector<int> tried;
  auto refuse_base = [&](tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    tried.push_back(endpoint.port());
    // Starts out as "address in use" and is returned like that for the base port. For another port
    // bind() overwrites it with success or the real error.
    boost::system::error_code ec(EADDRINUSE, boost::system::system_category());
    if (endpoint.port() != util::ServiceManager::kBasePort) acceptor.bind(endpoint, ec);
    return ec;
  };
  util::ServiceManagerLimits limits;
  listener = std::make_shared<util::ServiceManager>(io.io(), &owner, limits);
  listener->SetBindStepForTesting(refuse_base);
  owner.SetListener(listener);
  int port = 0;
  ASSERT_TRUE(listener->listen_port(port));
  // The refused 40000 and at least one drawn port; there are more when a drawn port happens to be
  // occupied on this machine.
  ASSERT_GE(tried.size(), 2u);
  EXPECT_EQ(tried.front(), 40000);
  EXPECT_EQ(tried.back(), port);
  EXPECT_GE(port, 40001);
  EXPECT_LE(port, 49999);
  const int fd = ConnectRaw(port);
  ASSERT_GE(fd, 0);
  // The kernel completes a connect before the listener's accept handler has run, so the count has
  // to be waited for.
  EXPECT_TRUE(WaitFor([&] { return listener->session_count() == 1; }, 5s));
  close(fd);
}

TEST_F(PeerListenerTest, PeerIdsCountUpAndAreNotReused) {
  int port = 0;
  listener = StartListener(io, owner, &port);
  ASSERT_TRUE(listener);
  const int a = ConnectRaw(port);
  // Waiting after each connect fixes the order in which ids are given: a gets 0, b gets 1, c gets
  // 2.
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 1; }, 5s));
  const int b = ConnectRaw(port);
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 2; }, 5s));
  close(a);
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 1; }, 5s));
  const int c = ConnectRaw(port);
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 2; }, 5s));
  close(c);
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 1; }, 5s));
  // c was removed as 2, not as the 0 that a had freed. Id 1 is absent because b is still open, so
  // b may only be closed after this check.
  EXPECT_EQ(owner.RemovedPeers(), (std::vector<int>{0, 2}));
  close(b);
}

TEST_F(PeerListenerTest, TheThirtyThirdLinkIsAcceptedAndClosedAtOnce) {
  protocol_test::LogCapture log;
  int port = 0;
  listener = StartListener(io, owner, &port);
  ASSERT_TRUE(listener);
  std::vector<int> links;
  for (int i = 0; i < 32; ++i) {
    links.push_back(ConnectRaw(port));
    ASSERT_GE(links.back(), 0);
  }
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 32; }, 10s));
  const int refused = ConnectRaw(port);
  // Even the link over the bound connects, because it is accepted first and then closed. The
  // refusal shows as a close, not as a failed connect.
  ASSERT_GE(refused, 0);
  EXPECT_TRUE(ClosedByPeer(refused, 5s));
  EXPECT_GE(log.Count("peer links open, the new one is closed"), 1u);
  EXPECT_EQ(listener->session_count(), 32u);
  EXPECT_FALSE(ClosedByPeer(links[0], 50ms));
  // A place freed is taken again.
  close(links[0]);
  // Without this wait the new link could arrive while all 32 places still count as taken, and be
  // closed as well.
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 31; }, 5s));
  links[0] = ConnectRaw(port);
  EXPECT_TRUE(WaitFor([&] { return listener->session_count() == 32; }, 5s));
  close(refused);
  for (int fd : links) close(fd);
}

TEST_F(PeerListenerTest, AnIdleLinkClosesAndABusyOneStays) {
  util::ServiceManagerLimits limits;
  limits.idle_limit = 300ms;
  int port = 0;
  listener = StartListener(io, owner, &port, limits);
  ASSERT_TRUE(listener);
  owner.Serve("busy", MakeContent(1000, 1));
  const int idle = ConnectRaw(port);
  auto busy = ConnectOutgoingLink({{"127.0.0.1", std::to_string(port)}});
  ASSERT_TRUE(busy);
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 2; }, 5s));
  const auto start = std::chrono::steady_clock::now();
  // The busy link asks for a block every 100 ms for well over the limit.
  for (int i = 0; i < 8; ++i) {
    uiadaptor::P2pDirectGetFileByUrlRsp block;
    ASSERT_EQ(util::MessageHanderP2pDirectGetFileByUrlV1::SyncSendMessage(*busy, 7, kBlockSize, 0, 0, &block, "busy"), 0);
    EXPECT_EQ(block.m_rcode, 0);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(ClosedByPeer(idle, 2s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_TRUE(busy->GetSession()->IsConnected());
  // Left alone, the busy link goes too.
  EXPECT_TRUE(WaitFor([&] { return listener->session_count() == 0; }, 5s));
  close(idle);
  busy->Stop();
}

TEST_F(PeerListenerTest, StopClosesEveryLinkReportsTheirTransfersAndAcceptsNoMore) {
  int port = 0;
  listener = StartListener(io, owner, &port);
  ASSERT_TRUE(listener);
  owner.Serve("report", MakeContent(5000, 2));
  std::vector<int> raw = {ConnectRaw(port), ConnectRaw(port)};
  auto link = ConnectOutgoingLink({{"127.0.0.1", std::to_string(port)}});
  ASSERT_TRUE(link);
  ASSERT_TRUE(WaitFor([&] { return listener->session_count() == 3; }, 5s));
  uiadaptor::P2pDirectGetFileByUrlRsp block;
  ASSERT_EQ(util::MessageHanderP2pDirectGetFileByUrlV1::SyncSendMessage(*link, 7, kBlockSize, 0, 0, &block, "report"), 0);
  // The business layer names the transfer on the link that served it.
  auto notifications = owner.WaitNotifications(1, 5s);
  ASSERT_EQ(notifications.size(), 1u);
  auto request = std::dynamic_pointer_cast<uiadaptor::P2pDirectGetFileByUrlReqNotification>(notifications[0]);
  ASSERT_TRUE(request && request->direct_connection);
  // The name is stored with the link and comes back through the owner when the link closes. The
  // two raw links never get one, so one entry is expected below.
  request->direct_connection->SetTransferName("report-transfer");
  request.reset();

  listener->stop();
  // Checked without waiting: the links are gone from the count when stop() returns. The remote
  // ends notice the close a little later and are polled.
  EXPECT_EQ(listener->session_count(), 0u);
  for (int fd : raw) EXPECT_TRUE(ClosedByPeer(fd, 5s));
  EXPECT_TRUE(WaitFor([&] { return !link->GetSession()->IsConnected(); }, 5s));
  EXPECT_EQ(owner.ClosedTransfers(), (std::vector<std::string>{"report-transfer"}));
  EXPECT_LT(ConnectRaw(port), 0);
  for (int fd : raw) close(fd);
  link->Stop();
}

TEST_F(PeerListenerTest, AcceptErrorsAreRetriedAfterAPauseNotInAHotLoop) {
  // The sanitizers' own checks open descriptors and misreport without them.
  if (std::getenv("ORV_SANITIZED")) GTEST_SKIP() << "needs a process that can run out of descriptors";
  protocol_test::LogCapture log;
  int port = 0;
  listener = StartListener(io, owner, &port);
  ASSERT_TRUE(listener);
  // Created before the limit drops, as socket() would fail afterwards.
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  // From here on no descriptor can be made: the lowest free one is the limit.
  const int lowest = dup(client);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it back without
  // privileges.
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Succeeds although accept is failing, because the kernel finishes the handshake and keeps the
  // link in the listen queue.
  const int connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  std::this_thread::sleep_for(550ms);
  // Error 24 is EMFILE on Linux, too many open files. A pause of about 100 ms gives some five or
  // six failures in 550 ms, and the bounds of 2 and 8 leave room for a slow machine.
  const size_t failures = log.Count("util::ServiceManager::handle_accept : error:24");
  // Restored before the results are checked: a failing ASSERT leaves the test at once, and the
  // rest of the process would be left without free descriptors.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  EXPECT_GE(failures, 2u);   // tried again ...
  EXPECT_LE(failures, 8u);   // ... about every 100 ms
  // Once descriptors are free again the waiting link is taken.
  EXPECT_TRUE(WaitFor([&] { return listener->session_count() == 1; }, 5s));
  close(client);
}

}  // namespace
}  // namespace peer_test

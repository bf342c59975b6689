// A filter on a link accepted from a peer: it shares the acceptor's I/O
// service, never uses the cipher, numbers its frames from 1, and reports its
// close to the owner.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "protocol/chat_msg_filter.h"
#include "support/fake_owner.h"
#include "wire/P2PMsg.pb.h"

namespace protocol_test {
namespace {

using boost::asio::ip::tcp;

// Plays the peer with a plain socket, so the test sees the raw bytes of the first frame. The
// filter and its session run on the I/O thread, while the test thread connects, reads and then
// waits for the close report.
TEST(AcceptedLinkTest, FirstFrameAndCloseReport) {
  FakeOwner owner;
  boost::asio::io_context io;
  // Keeps run() from returning while no operation is pending, as before the accept starts.
  auto work = boost::asio::make_work_guard(io);
  std::thread io_thread([&] { io.run(); });

  tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  auto filter = std::make_shared<util::ChatMsgFilter>(io, &owner);
  ASSERT_TRUE(filter->InitWithService());
  auto session = filter->GetSession();
  std::promise<int> started;
  acceptor.async_accept(session->Socket(), [&](const boost::system::error_code& error) {
    if (error) {
      // A failed accept also fulfils the promise, so the test fails on the value and does not wait
      // out its five seconds.
      started.set_value(-1);
      return;
    }
    filter->SetPeerId(4);
    const int rc = session->Start();
    session->SetCloseListener(filter.get());
    started.set_value(rc);
  });

  const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(acceptor.local_endpoint().port());
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto status = started.get_future();
  ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_EQ(status.get(), 0);
  EXPECT_FALSE(session->HasSessionKey());

  im_p2p::P2pDirectGetFileByUrlRsp answer;
  answer.set_ret_code(0);
  answer.set_ret_message("success");
  answer.set_file_url("u");
  answer.set_file_block_index(0);
  ASSERT_EQ(filter->AsyncSend(50004, 5, 0, &answer), 0);
  uint8_t header[22];
  size_t got = 0;
  // A stream socket may deliver the 22 bytes in pieces, so reading goes on until the header is
  // full.
  while (got < sizeof header) {
    const ssize_t n = read(peer, header + got, sizeof header - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(header[0], 0xAB);
  // The number is stored high byte first: 0, 0, 0, 1 gives 1.
  EXPECT_EQ((header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11]), 1);  // seq 1
  EXPECT_EQ(header[12], 1);   // encrypt flag set, body in plain text
  EXPECT_EQ(header[21], 0);   // reserved

  filter->SetTransferName("file-7");
  close(peer);  // the peer leaves: the link closes and tells the owner
  // The close is handled on the I/O thread, so this polls for up to 500 * 10 ms = 5 s until the
  // peer id is reset to -1.
  for (int i = 0; i < 500 && filter->PeerId() != -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(filter->PeerId(), -1);
  EXPECT_EQ(owner.closed_links, (std::vector<std::string>{"file-7"}));
  EXPECT_EQ(owner.removed_peers, (std::vector<int>{4}));

  filter->Stop();
  // run() returns only when no work is left, so the guard and the acceptor go before the join. The
  // owner is detached last, when that thread can no longer call it.
  work.reset();
  acceptor.close();
  io_thread.join();
  owner.Detach();
}

}  // namespace
}  // namespace protocol_test

// Direct transfers in process: the checks made of what a peer sends, the
// direct file service over the scripted link, and a send whose MD5 step fails
// after its message exists.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/chat_message_routines.h"
#include "bussiness/direct_address_filter.h"
#include "bussiness/direct_transfer_checks.h"
#include "client_harness.h"
#include "protocol/service_manager.h"

namespace {

using namespace testing_support;

TEST(DirectTransferChecks, AddressesFromAPeerAreLiteralsWithAPort) {
  // Three of the eleven pass, in the order offered. Ports 1 and 65535 are the ends of the accepted
  // range, with 0 and 65536 just outside; the twenty-digit port would overflow 64 bits, and
  // host.example is refused as a name rather than an address.
  const std::vector<uiadaptor::HostAddressData> offered = {
      {"127.0.0.1", "40000"}, {"::1", "1"},         {"10.0.0.7", "65535"}, {"host.example", "40000"},
      {"127.0.0.1", "0"},     {"127.0.0.1", "65536"}, {"127.0.0.1", "4x"},  {"127.0.0.1", ""},
      {"127.0.0.1", "-1"},    {"127.0.0.1", "99999999999999999999"},      {"", "40000"},
  };
  std::vector<std::string> skipped;
  const auto usable = bussiness::UsableDirectAddresses(offered, &skipped);
  ASSERT_EQ(usable.size(), 3u);
  EXPECT_EQ(usable[0].ip, "127.0.0.1");
  EXPECT_EQ(usable[1].ip, "::1");
  EXPECT_EQ(usable[2].port, "65535");
  EXPECT_EQ(skipped.size(), offered.size() - 3);
}

TEST(DirectTransferChecks, OfferSizesAndBlockRequests) {
  struct Sizes {
    int64_t size;
    int block_size;
    int64_t count;
    bool ok;
  };
  // The count must be the size divided by the block size, rounded up: 1048576 / 200000 is 5.24, so
  // 6 passes while 5 and 7 fail. Eleven blocks of 100000 would also cover that size, yet are
  // refused for the block size itself. The INT64_MAX row has a matching count and still fails, so
  // the size has an upper limit, at or above the 64 GiB of the last row.
  for (const Sizes c : {Sizes{1048576, 200000, 6, true}, Sizes{400001, 200000, 3, true}, Sizes{1, 200000, 1, true},
                        Sizes{0, 200000, 0, false}, Sizes{-1, 200000, 1, false}, Sizes{1048576, 100000, 11, false},
                        Sizes{1048576, 200000, 7, false}, Sizes{1048576, 200000, 5, false},
                        Sizes{INT64_MAX, 200000, INT64_MAX / 200000 + 1, false},
                        Sizes{64LL << 30, 200000, 343598, true}}) {
    EXPECT_EQ(bussiness::CheckOfferSizes(c.size, c.block_size, c.count).empty(), c.ok) << c.size << "/" << c.count;
  }
  struct Request {
    int from;
    int peer;
    int64_t index;
    int verdict;
  };
  // With 10 blocks the valid indexes are 0 to 9. A wrong sender gives -107 and a bad index -102;
  // the last row has both and expects -107, so the sender is checked first. Sender 0 is refused
  // even when the peer is 0 as well.
  for (const Request r : {Request{77, 77, 0, 0}, Request{77, 77, 9, 0}, Request{78, 77, 0, -107},
                          Request{0, 0, 0, -107}, Request{77, 77, 10, -102}, Request{77, 77, -1, -102},
                          Request{78, 77, 99, -107}}) {
    EXPECT_EQ(bussiness::CheckBlockRequest(r.from, r.peer, r.index, 10), r.verdict) << r.from << " " << r.index;
  }
}

class DirectTransfer : public ::testing::Test {
 protected:
  DirectTransfer() : client_(std::map<std::string, std::string>{{"CLIENT_REQUEST_TIMEOUT_MS", "500"}}) {}
  void SetUp() override {
    client_.script->local_addresses = {{"127.0.0.1", "5000"}, {"10.1.2.3", ""}, {"127.0.0.1", ""}};
    util::ServiceManagerLimits limits;
    limits.first_port = 0;
    client_.adaptor->Routines()->SetDirectServiceLimits(limits);
    uiadaptor::LoginRsp reply;
    ASSERT_EQ(client_.Login(reply), 0);
    // Drops what the sign-in logged, so a test sees only its own notifications.
    NotificationLog::Clear();
  }
  // The filter is set through a free function and not on the client, so it would carry over into
  // the next test unless the empty list reset it here.
  void TearDown() override { ASSERT_TRUE(bussiness::SetDirectAddressFilter({})); }
  ClientHarness client_;
};

// The filter changes between two calls on one client. The second call must give a shorter address
// list with the same port, which shows that filtering applies per call and that the listener is
// reused.
TEST_F(DirectTransfer, TheServiceStartsOnceAndAdvertisesTheFilteredAddresses) {
  std::vector<uiadaptor::HostAddressData> first, second;
  ASSERT_EQ(client_.adaptor->Routines()->CreateDirectFileService(first), 0);
  ASSERT_EQ(first.size(), 2u) << "one entry per address";
  EXPECT_NE(first[0].port, "5000") << "the listener's port, not the main link's";
  EXPECT_EQ(first[0].port, first[1].port);
  ASSERT_TRUE(bussiness::SetDirectAddressFilter({"127.0.0.1"}));
  ASSERT_EQ(client_.adaptor->Routines()->CreateDirectFileService(second), 0);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].ip, "127.0.0.1");
  EXPECT_EQ(second[0].port, first[0].port) << "one listener";
  // It accepts.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(second[0].port))},
                 ec);
  EXPECT_FALSE(ec) << ec.message();
  // One entry that is no IP literal is enough to have the whole list refused.
  EXPECT_FALSE(bussiness::SetDirectAddressFilter({"127.0.0.1", "nope"})) << "only IP literals";
}

TEST_F(DirectTransfer, ASendWhoseMd5FailsEndsItsMessageAndFreesTheUrl) {
  // The scripted session creation succeeds, so the send gets past it and reaches the MD5 step,
  // where the failure is planted.
  client_.script->create_session = [](int, const std::vector<int>&, uiadaptor::SessionCreateRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = 600;
    return 0;
  };
  const std::string path = client_.home.path() + "/big.bin";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the send opens it.
  std::ofstream(path, std::ios::binary) << std::string(1048576, 'x');
  bussiness::BackgroundThreadUtil& threads = *client_.adaptor->Threads();
  threads.SetFileMd5StepForTesting([](const std::string&, std::string&) { return -77; });
  // The MD5 step's own code must come back unchanged, both as the result here and in the finish
  // notification below.
  EXPECT_EQ(threads.SendFileToUidDirectly(1001, 2002, "md5-1", path), -77);
  EXPECT_EQ(threads.TransferManager().GetTransferStatus("md5-1"), util::kTransferNone);
  ASSERT_TRUE(NotificationLog::WaitType(50005, 1, Scaled(5000)));
  // The loop skips other types, so without this flag the test would pass even if no finish
  // notification had been logged.
  bool ended = false;
  for (const auto& n : NotificationLog::All()) {
    if (n->GetType() != uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ) continue;
    EXPECT_EQ(n->result_code, -77);
    EXPECT_EQ(n->transfer_direction, 0);
    ended = true;
  }
  EXPECT_TRUE(ended);
  // Free again: the next try gets as far as the MD5 once more.
  EXPECT_EQ(threads.SendFileToUidDirectly(1001, 2002, "md5-1", path), -77);
}

}  // namespace

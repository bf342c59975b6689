// Stop while requests wait and other threads send, restarting after Stop,
// and many concurrent requests with immediate replies.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/protocol_test_base.h"
#include "wire/KeepAlive.pb.h"

namespace protocol_test {
namespace {

using Clock = std::chrono::steady_clock;

TEST_F(ProtocolTest, StopReleasesBlockedRequestsAndSendersWithinTheCloseLimit) {
  ConnectOnline();  // the fixture answers nothing
  std::vector<std::thread> threads;
  std::atomic<bool> sending{true};
  // Joins whatever was started, also when an assertion ends the test early.
  struct Joiner {
    std::vector<std::thread>& threads;
    std::atomic<bool>& sending;
    ~Joiner() {
      sending = false;
      for (auto& t : threads)
        if (t.joinable()) t.join();
    }
  } joiner{threads, sending};
  std::atomic<int> cancelled{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      if (filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, true, 10, true) == -997) ++cancelled;
    });
  // The senders start once the requests are out: their flood of frames
  // would otherwise queue ahead of the requests at the fixture.
  size_t from = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(server.WaitEvent(ChatServerProcess::Received(11), 5s, &from));
  std::atomic<int> refused{0};
  std::atomic<int> sent{0};
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&] {
      while (sending) {
        const int rc = filter->AsyncSend(1102, 5, 0, nullptr, 3u);
        if (rc == -997) ++refused;
        if (rc == 0) ++sent;
        std::this_thread::yield();
      }
    });
  for (int i = 0; i < 5000 && sent == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_GT(sent, 0);
  const auto start = Clock::now();
  EXPECT_TRUE(filter->Stop());
  EXPECT_LT(Clock::now() - start, 2s);
  for (int i = 0; i < 5000 && cancelled < 4; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(cancelled, 4);
  for (int i = 0; i < 5000 && refused == 0; ++i) std::this_thread::sleep_for(1ms);
  sending = false;
  for (auto& t : threads) t.join();
  EXPECT_GT(refused, 0);
  EXPECT_EQ(filter->GetSession(), nullptr);

  // Stopped: new requests and the business layer's reconnect are refused;
  // ConnectSync builds everything again.
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, false, 1, false), -997);
  EXPECT_FALSE(filter->ReConnectSync("127.0.0.1", server.ChatPort()));
  Script(11, R"([{"type":"im.KeepAliveRsp","body":{"interval":30}}])");
  ASSERT_TRUE(filter->ConnectSync("127.0.0.1", server.ChatPort()));
  im::KeepAliveRsp reply;
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, &reply, true, 10, false), 0);
}

TEST_F(ProtocolTest, ManyImmediateRepliesAreNeverLost) {
  SetLogToDebugView(false);
  ASSERT_EQ(server.Control(R"({"op":"log","frames":false})")["event"].asString(), "ok");
  Script(11, R"([{"type":"im.KeepAliveRsp","body":{"interval":30}}])");
  ConnectOnline();
  constexpr int kThreads = 8;
  constexpr int kEach = 150;
  std::atomic<int> ok{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        im::KeepAliveRsp reply;
        const int rc = filter->SyncSendRecieve(11, 5, 0, nullptr, &reply, false, 10, false);
        (rc == 0 && reply.interval() == 30 ? ok : failed)++;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, kThreads * kEach);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(filter->Dispatcher().WaitingCount(), 0u);
}

TEST(ChatServerFixtureTest, ExitsWhenItsInputCloses) {
  ChatServerProcess server;
  ASSERT_TRUE(server.Start());
  EXPECT_NE(server.Port("chat"), server.Port("serverlist"));
  EXPECT_EQ(server.Control(R"({"op":"nonsense"})")["event"].asString(), "error");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

}  // namespace
}  // namespace protocol_test

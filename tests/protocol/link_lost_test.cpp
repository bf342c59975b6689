// Requests in flight when the server closes the link: they fail at once with
// the code of a lost connection instead of running out their time-out, are
// never sent again, and the owner learns of the loss without a blocking
// status check. The filter runs with its real 10 s request time-out.
#include <chrono>
#include <thread>
#include <vector>

#include "support/protocol_test_base.h"
#include "wire/KeepAlive.pb.h"
#include "wire/SessionMsg.pb.h"

namespace protocol_test {
namespace {

using Clock = std::chrono::steady_clock;
using bussiness::CONNECTION_STATUS_ONLINE;

// Well below the 10 s time-out, with room for a loaded sanitizer build.
constexpr auto kPrompt = 4s;
// The fixture holds the request this long, then closes without an answer.
constexpr char kCloseWhileWaiting[] = R"([{"close":true,"delayMs":200}])";

class LinkLostTest : public ProtocolTest {
 protected:
  size_t FramesReceived(int cmdid) {
    server.Control(R"({"op":"ping"})");  // every earlier frame is in the log
    return server.Events(ChatServerProcess::Received(cmdid)).size();
  }
  // Waits for the fixture's next connection after `from` (the reconnect).
  bool WaitReconnected(size_t from) {
    return server.WaitEvent(ChatServerProcess::Named("connect"), 10s, &from).has_value();
  }
  static std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }
};

// A chat message (which may be resent after a silent server) cut off while
// waiting: -998 at once, sent once, the owner moved to reconnecting without
// a reset of its own; after the reconnect the next message goes through.
TEST_F(LinkLostTest, SignedInRequestFailsAtOnceAndIsNotResent) {
  for (const bool resend : {false, true}) {
    SCOPED_TRACE(resend ? "may be resent" : "no resend");
    ConnectOnline();
    owner.ScriptReconnect(FakeOwner::Reconnect::kSucceed);
    const int checks = owner.check_calls;
    const int lost = owner.link_lost_calls;
    const size_t sent_before = FramesReceived(1101);
    Script(1101, kCloseWhileWaiting, 1);
    const size_t events = server.EventCount();
    const im::MsgData request = Message("cut off");
    im::MsgDataRsp reply;
    const auto start = Clock::now();
    EXPECT_EQ(filter->SyncSendRecieve(1101, 5, 9, &request, &reply, true, 10, resend), -998);
    EXPECT_LT(Since(start), kPrompt);
    EXPECT_EQ(owner.check_calls - checks, 1);  // the check before sending only
    EXPECT_EQ(owner.link_lost_calls - lost, 1);
    EXPECT_EQ(owner.closed_calls, 0);  // the server closed it; nothing to reset
    ASSERT_TRUE(WaitReconnected(events));
    EXPECT_EQ(FramesReceived(1101), sent_before + 1);

    Script(1101, R"([{"type":"im.MsgDataRsp","body":{"ret_code":0,"ret_message":"ok","session_id":3,"msg_id":42}}])",
           1);
    const im::MsgData next = Message("after the reconnect");
    ASSERT_EQ(filter->SyncSendRecieve(1101, 5, 9, &next, &reply, true, 10, resend), 0);
    EXPECT_EQ(reply.msg_id(), 42u);
    EXPECT_EQ(owner.Status(), CONNECTION_STATUS_ONLINE);
    EXPECT_EQ(FramesReceived(1101), sent_before + 2);
  }
}

// A request without a login check (the sign-in commands, short connections)
// gives up at once instead of trying the dead link three times.
TEST_F(LinkLostTest, RequestWithoutLoginCheckFailsAtOnce) {
  ConnectOnline();
  owner.ScriptReconnect(FakeOwner::Reconnect::kHang);
  Script(3, kCloseWhileWaiting, 1);
  const auto start = Clock::now();
  EXPECT_EQ(filter->SyncSendRecieve(3, 1, 0, nullptr, nullptr, false, 10, false), -997);
  EXPECT_LT(Since(start), kPrompt);
  EXPECT_EQ(FramesReceived(3), 1u);
  EXPECT_EQ(owner.check_calls, 0);
  EXPECT_EQ(owner.link_lost_calls, 0);
}

// Several requests waiting at once all fail when the link goes; none of them
// blocks in a status check waiting for the reconnect.
TEST_F(LinkLostTest, EveryWaitingRequestFailsAtOnce) {
  ConnectOnline();
  owner.ScriptReconnect(FakeOwner::Reconnect::kHang);
  constexpr int kSilent = 3;
  Script(11, "[]", kSilent);  // held unanswered
  Script(11, kCloseWhileWaiting, 1);
  std::vector<int> results(kSilent + 1, 1);
  std::vector<std::chrono::milliseconds> took(kSilent + 1);
  std::vector<std::thread> senders;
  size_t from = server.EventCount();
  auto send = [&](int i) {
    const auto start = Clock::now();
    results[i] = filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, true, 10, false);
    took[i] = Since(start);
  };
  for (int i = 0; i < kSilent; ++i) senders.emplace_back(send, i);
  bool all_waiting = true;
  for (int i = 0; i < kSilent && all_waiting; ++i)
    all_waiting = server.WaitEvent(ChatServerProcess::Received(11), 5s, &from).has_value();
  if (all_waiting) senders.emplace_back(send, kSilent);  // the one that closes the link
  for (std::thread& t : senders) t.join();
  ASSERT_TRUE(all_waiting);
  for (int i = 0; i <= kSilent; ++i) {
    EXPECT_EQ(results[i], -998) << i;
    EXPECT_LT(took[i], kPrompt) << i;
  }
  EXPECT_EQ(owner.check_calls, kSilent + 1);
  EXPECT_EQ(owner.link_lost_calls, kSilent + 1);
  EXPECT_EQ(owner.Status(), bussiness::CONNECTION_STATUS_RECONNECTING);
}

// A request posted on a link that has already dropped fails at once; a reply
// written just before the close is still taken.
TEST_F(LinkLostTest, LinkAlreadyDownFailsAtOnceAndAReplyBeforeTheCloseIsKept) {
  ConnectOnline();
  owner.ScriptReconnect(FakeOwner::Reconnect::kHang);
  Script(11, R"([{"type":"im.KeepAliveRsp","body":{"interval":30},"then":"close"}])", 1);
  im::KeepAliveRsp keep_alive;
  ASSERT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, &keep_alive, true, 10, false), 0);
  EXPECT_EQ(keep_alive.interval(), 30u);

  size_t from = 0;
  ASSERT_TRUE(server.WaitEvent(ChatServerProcess::Named("disconnect"), 5s, &from));
  const auto start = Clock::now();
  EXPECT_EQ(filter->SyncSendRecieve(3, 1, 0, nullptr, nullptr, false, 10, false), -997);
  EXPECT_LT(Since(start), kPrompt);
  EXPECT_EQ(FramesReceived(3), 0u);
}

}  // namespace
}  // namespace protocol_test

// Result codes of blocking requests against the chat-server fixture and the
// fake owner: login checks per status, tries, time-outs, resends, parsing.
#include <chrono>
#include <set>
#include <thread>

#include "support/protocol_test_base.h"
#include "wire/KeepAlive.pb.h"
#include "wire/SessionMsg.pb.h"

namespace protocol_test {
namespace {

using Clock = std::chrono::steady_clock;
using bussiness::CONNECTION_STATUS_LOGGED_OUT;
using bussiness::CONNECTION_STATUS_OFFLINE;
using bussiness::CONNECTION_STATUS_ONLINE;
using bussiness::CONNECTION_STATUS_RECONNECTING;

constexpr char kKeepAliveReply[] = R"([{"type":"im.KeepAliveRsp","body":{"interval":30}}])";

class FilterResultTest : public ProtocolTest {
 protected:
  // Counts everything since the server started, so a test with several requests has to compare the
  // counts before and after.
  size_t FramesReceived(int cmdid) { return server.Events(ChatServerProcess::Received(cmdid)).size(); }
  // Waits briefly so frames in flight reach the fixture's log.
  void Settle() { server.Control(R"({"op":"ping"})"); }
};

// One row of the login-check table: status, resend, background and outcome set up the situation,
// expected is the return code.
struct StatusCase {
  const char* name;
  int status;
  bool resend;
  bool background;
  FakeOwner::Reconnect outcome;
  int expected;
  bool sent;  // whether the request reaches the server
};

TEST_F(FilterResultTest, LoginCheckPerConnectionStatus) {
  const StatusCase cases[] = {
      {"logged out", CONNECTION_STATUS_LOGGED_OUT, true, true, FakeOwner::Reconnect::kSucceed, -1000, false},
      {"reconnecting, no outcome", CONNECTION_STATUS_RECONNECTING, true, true, FakeOwner::Reconnect::kHang, -992,
       false},
      {"offline, reconnect fails", CONNECTION_STATUS_OFFLINE, false, true, FakeOwner::Reconnect::kFail, -999, false},
      {"offline, resend, no background", CONNECTION_STATUS_OFFLINE, true, false, FakeOwner::Reconnect::kSucceed,
       -999, false},
      {"offline, resend, reconnect keeps failing", CONNECTION_STATUS_OFFLINE, true, true,
       FakeOwner::Reconnect::kFail, -999, false},
      {"offline, reconnect succeeds", CONNECTION_STATUS_OFFLINE, true, true, FakeOwner::Reconnect::kSucceed, 0, true},
      {"online", CONNECTION_STATUS_ONLINE, false, true, FakeOwner::Reconnect::kSucceed, 0, true},
  };
  // Given without a count, so the same answer serves both rows that get through to the server.
  Script(11, kKeepAliveReply);
  filter->SetTimeoutScale(0.05);  // the reconnect wait becomes 1 s
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row begins with a real connection; the status set next is just what the fake owner
    // claims, so the result depends on the login check and not on the socket.
    ASSERT_TRUE(filter->ConnectSync("127.0.0.1", server.ChatPort()));
    owner.SetStatus(c.status);
    owner.SetHasBackgroundThreadUtil(c.background);
    owner.ScriptReconnect(c.outcome);
    // Only the hanging reconnect has to run out its (scaled) wait.
    owner.SetReconnectWait(c.outcome == FakeOwner::Reconnect::kHang ? 0ms : util::kReconnectWait);
    const size_t before = FramesReceived(11);
    im::KeepAliveRsp reply;
    EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, &reply, true, 10, c.resend), c.expected);
    Settle();
    // For the refused rows the count must not move, which shows that the check comes before
    // anything is written.
    EXPECT_EQ(FramesReceived(11) > before, c.sent);
    if (c.expected == 0) {
      EXPECT_EQ(reply.interval(), 30);
    }
  }
}

TEST_F(FilterResultTest, LoginRequiredWithUserZeroIsRefused) {
  ConnectOnline();
  im::KeepAliveRsp reply;
  EXPECT_EQ(filter->SyncSendRecieve(11, 0, 0, nullptr, &reply, true, 10, false), -995);
  // User id 0 is turned down before the owner is even asked for its connection status.
  EXPECT_EQ(owner.check_calls, 0);
}

TEST_F(FilterResultTest, SilentServerWithoutLoginCheckGetsThreeTriesWithOneSeq) {
  ConnectOnline();
  filter->SetTimeoutScale(0.1);
  const auto start = Clock::now();
  // Nothing is scripted for command 11, so the server stays silent. Without the login check there
  // is no reconnect between tries: three waits of 2 s scaled by 0.1 take about 0.6 s.
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, false, 2, false), -997);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  Settle();
  const auto frames = server.Events(ChatServerProcess::Received(11));
  ASSERT_EQ(frames.size(), 3u);
  for (const Json::Value& f : frames) EXPECT_EQ(f["header"]["seq"], frames[0]["header"]["seq"]);
}

TEST_F(FilterResultTest, TimeoutWhileOnlineResetsTheConnectionOnce) {
  ConnectOnline();
  filter->SetTimeoutScale(0.05);
  // With resend off there is a single try of 10 s * 0.05 = 0.5 s. Its time-out closes the
  // connection and wakes the reconnect once, but the request is not repeated.
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, true, 10, false), -991);
  EXPECT_EQ(owner.closed_calls, 1);
  EXPECT_EQ(owner.wake_calls, 1);
  Settle();
  EXPECT_EQ(FramesReceived(11), 1u);
  // The woken reconnect brings the connection back.
  for (int i = 0; i < 1000 && owner.Status() != CONNECTION_STATUS_ONLINE; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(owner.Status(), CONNECTION_STATUS_ONLINE);
  // WaitEvent moves this position past the event it found, so the second call needs another
  // connect event: the first is the original connection, the second the reconnect.
  size_t from = 0;
  EXPECT_TRUE(server.WaitEvent(ChatServerProcess::Named("connect"), 5s, &from));
  EXPECT_TRUE(server.WaitEvent(ChatServerProcess::Named("connect"), 5s, &from));
}

TEST_F(FilterResultTest, TimeoutWhileOnlineWithoutBackgroundObject) {
  ConnectOnline();
  owner.SetHasBackgroundThreadUtil(false);
  filter->SetTimeoutScale(0.05);
  // Resending is allowed here, but without a background object nothing can reconnect, so the
  // time-out neither closes the connection nor wakes anyone.
  EXPECT_EQ(filter->SyncSendRecieve(1101, 5, 0, nullptr, nullptr, true, 10, true), -991);
  EXPECT_EQ(owner.closed_calls, 0);
  EXPECT_EQ(owner.wake_calls, 0);
}

TEST_F(FilterResultTest, ResentRequestGivesUpAfterThreeReconnectCycles) {
  ConnectOnline();
  filter->SetTimeoutScale(0.05);
  owner.SetReconnectWait(util::kReconnectWait);  // each reconnect really connects
  im::MsgData request;
  request.set_session_id(7);
  request.set_session_type(1);
  request.set_msg_type(1);
  request.set_msg_content("hello");
  im::MsgDataRsp reply;
  // Each try times out, closes the connection and goes out again over a new one, until the third
  // time-out ends the call with -991.
  EXPECT_EQ(filter->SyncSendRecieve(1101, 5, 9, &request, &reply, true, 10, true), -991);
  EXPECT_EQ(owner.closed_calls, 3);
  Settle();
  const auto frames = server.Events(ChatServerProcess::Received(1101));
  ASSERT_EQ(frames.size(), 3u);
  // Collects the connection numbers; three distinct ones prove that no try reused the connection
  // that had been reset.
  std::set<int> connections;
  for (const Json::Value& f : frames) {
    EXPECT_EQ(f["header"]["seq"], frames[0]["header"]["seq"]);
    EXPECT_EQ(f["body"]["msg_content"].asString(), "hello");
    connections.insert(f["conn"].asInt());
  }
  EXPECT_EQ(connections.size(), 3u);  // one per reconnect
}

TEST_F(FilterResultTest, TimeoutAfterTheConnectionDropped) {
  ConnectOnline();
  owner.ScriptReconnect(FakeOwner::Reconnect::kHang);
  filter->SetTimeoutScale(0.1);
  // The connection must drop while the caller is blocked, so a second thread waits for the request
  // to arrive and then closes it. The hanging reconnect keeps it down, which gives -998 instead of
  // the -991 of a connection still online.
  std::thread closer([&] {
    if (server.WaitEvent(ChatServerProcess::Received(11), 5s)) server.Control(R"({"op":"close"})");
  });
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, true, 10, false), -998);
  closer.join();
}

TEST_F(FilterResultTest, RepliesThatDoNotParseAndEmptyReplies) {
  struct Case {
    const char* name;
    const char* reply;
    int expected;
  } cases[] = {
      {"malformed body", R"([{"cmdid":1102,"fault":"malformed"}])", -996},
      // ret_code and ret_message only (the fixture's encoder would fill the rest)
      {"required field missing", R"([{"cmdid":1102,"bodyHex":"0800120178"}])", -996},
      {"empty body", R"([{"cmdid":1102,"empty":true}])", 0},
  };
  ConnectOnline();
  im::MsgData request;
  request.set_session_id(7);
  request.set_session_type(1);
  request.set_msg_type(1);
  request.set_msg_content("x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each answer is scripted for one request, so it cannot carry over into the next row.
    Script(1101, c.reply, 1);
    im::MsgDataRsp reply;
    EXPECT_EQ(filter->SyncSendRecieve(1101, 5, 0, &request, &reply, true, 10, false), c.expected);
    // An empty body counts as success but leaves the reply unfilled, although the row before shows
    // that missing fields are otherwise an error. Callers must check has_ret_code.
    if (c.expected == 0) {
      EXPECT_FALSE(reply.has_ret_code());
    }
  }
}

TEST_F(FilterResultTest, UnserialisableRequestAndMissingSession) {
  im::MsgData incomplete;  // required fields unset
  im::MsgDataRsp reply;
  // Never connected: no session.
  EXPECT_EQ(filter->SyncSendRecieve(1101, 5, 0, &incomplete, &reply, false, 1, false), -997);
  // Without a session the result is -997 even for a request that could not be serialised. Once
  // connected, the same incomplete message gives -995, and nothing reaches the server.
  EXPECT_EQ(filter->AsyncSend(1102, 5, 0, nullptr, 0u), -997);
  ConnectOnline();
  EXPECT_EQ(filter->SyncSendRecieve(1101, 5, 0, &incomplete, &reply, true, 10, false), -995);
  EXPECT_EQ(filter->AsyncSend(1101, 5, 0, &incomplete), -995);
  Settle();
  EXPECT_EQ(FramesReceived(1101), 0u);
}

TEST_F(FilterResultTest, CancelWakesAWaiterAtOnce) {
  ConnectOnline();
  // The cancel has to hit a waiting caller, so it starts only after the request was seen by the
  // server.
  std::thread canceller([&] {
    if (server.WaitEvent(ChatServerProcess::Received(11), 5s)) filter->Dispatcher().ClearSyncMsgContexts();
  });
  const auto start = Clock::now();
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, true, 10, false), -997);
  // The time-out is left at its full 10 s, so finishing within 5 s shows that the cancel ended the
  // wait.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  canceller.join();
  EXPECT_EQ(owner.closed_calls, 0);
}

TEST_F(FilterResultTest, LateReplyToAnEarlierTryCompletesALaterOne) {
  ConnectOnline();
  filter->SetTimeoutScale(0.2);  // each try waits 400 ms
  // The first try waits until 400 ms and the second until about 800 ms, so the answer to the first
  // arrives at 600 ms during the second. It is accepted because all tries share one seq.
  Script(11, R"([{"type":"im.KeepAliveRsp","body":{"interval":45},"delayMs":600}])", 1);
  im::KeepAliveRsp reply;
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, &reply, false, 2, false), 0);
  EXPECT_EQ(reply.interval(), 45);
  Settle();
  EXPECT_GE(FramesReceived(11), 2u);
}

// The real figures, once each: a 10 s request time-out, the 20 s reconnect wait.
TEST_F(FilterResultTest, RequestTimeOutKeepsTheRealTenSeconds) {
  ConnectOnline();
  // Without a background object the time-out does not start a reset, so only the wait itself is
  // measured.
  owner.SetHasBackgroundThreadUtil(false);
  const auto start = Clock::now();
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, true, 10, false), -991);
  const auto spent = Clock::now() - start;
  // The lower bound leaves 100 ms for timer inaccuracy, the upper one allows for a slow machine.
  EXPECT_GE(spent, 9900ms);
  EXPECT_LT(spent, 14s);
}

TEST_F(FilterResultTest, ReconnectWaitKeepsTheRealTwentySeconds) {
  ConnectOnline();
  owner.SetStatus(CONNECTION_STATUS_RECONNECTING);
  owner.ScriptReconnect(FakeOwner::Reconnect::kHang);
  const auto start = Clock::now();
  // The caller waits for a reconnect that never ends and gives up with -992 before sending
  // anything.
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, true, 10, true), -992);
  const auto spent = Clock::now() - start;
  EXPECT_GE(spent, 19900ms);
  EXPECT_LT(spent, 25s);
  EXPECT_EQ(FramesReceived(11), 0u);
}

TEST(FilterSeqTest, NumbersWrapToZeroAfterTheLargestSignedValue) {
  // The counter needs no owner. A new filter starts at 1, and 0 turns up only after 0x7FFFFFFF, so
  // the numbers never exceed the signed 32-bit range.
  util::ChatMsgFilter filter(nullptr);
  EXPECT_EQ(filter.NextSeq(), 1u);
  filter.SetSeqForTesting(0x7FFFFFFEu);
  EXPECT_EQ(filter.NextSeq(), 0x7FFFFFFFu);
  EXPECT_EQ(filter.NextSeq(), 0u);
  EXPECT_EQ(filter.NextSeq(), 1u);
}

}  // namespace
}  // namespace protocol_test

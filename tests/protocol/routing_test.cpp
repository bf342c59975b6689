// Routing of received frames, the body cipher on a live connection, framing
// faults, acknowledgements and the handlers' common steps, against the
// chat-server fixture.
#include <chrono>
#include <thread>

#include "protocol/handler_steps.h"
#include "support/protocol_test_base.h"
#include "wire/GetSessionKey.pb.h"
#include "wire/KeepAlive.pb.h"
#include "wire/SessionMsg.pb.h"
#include "wire/Util.pb.h"

namespace protocol_test {
namespace {

using util::ChatMessagePtr;

// The push handler of incoming chat messages, on the common push steps.
class MessageNotificationHander : public util::PushHander<1102, 1101> {
 public:
  using PushHander::PushHander;
  // The lambda copies only the session id and the text from the parsed push. The sender
  // (source_id) and the seq that the first test checks on the notification are set outside it, so
  // a new push type needs a lambda for its own fields only.
  bool HandleMessage(ChatMessagePtr frame) override {
    return util::HandlePush<im::MsgData>(owner_, frame, [](const im::MsgData& push) {
      auto n = std::make_shared<uiadaptor::MessageDataNotification>();
      n->msg_data.session_id = static_cast<int>(push.session_id());
      n->msg_data.msg_body = push.msg_content();
      return n;
    });
  }
};

class RoutingTest : public ProtocolTest {
 protected:
  // The base set-up runs first because filter is used on the next line. The handler keeps working
  // on owner through a plain pointer, so owner has to stay alive while pushes can still arrive.
  void SetUp() override {
    ProtocolTest::SetUp();
    filter->RegisterHandler(std::make_shared<MessageNotificationHander>(&owner));
  }
  // Waits until the session no longer reports connected.
  bool WaitDisconnected() {
    // 500 rounds of 10 ms give a limit of about 5 s. The session is fetched anew in each round,
    // and a null session counts as disconnected.
    for (int i = 0; i < 500; ++i) {
      auto s = filter->GetSession();
      if (!s || !s->IsConnected()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

// A bare JSON object without list brackets, so that a test can put it behind other frames in one
// script. It names neither cmdid nor seq, which leaves both to the fixture.
constexpr char kMsgDataRsp[] =
    R"({"type":"im.MsgDataRsp","body":{"ret_code":0,"ret_message":"ok","session_id":3,"msg_id":41}})";

// The push and the reply carry the same number, and the push even has the command of the request,
// 1101. Matching on seq alone would hand the push to the waiting caller, so the command has to
// decide as well.
TEST_F(RoutingTest, PushAndReplyWithTheSameSeqBothArrive) {
  ConnectOnline();
  Script(1101, std::string("[") +
                   R"({"cmdid":1101,"seq":"same","uid":77,"type":"im.MsgData","body":{"session_id":3,"session_type":2,"msg_type":1,"msg_content":"pushed"}},)" +
                   kMsgDataRsp + "]");
  const im::MsgData request = Message("mine");
  im::MsgDataRsp reply;
  ASSERT_EQ(filter->SyncSendRecieve(1101, 5, 0, &request, &reply, true, 10, true), 0);
  EXPECT_EQ(reply.msg_id(), 41u);
  const auto notes = owner.WaitNotifications(1, 5s);
  ASSERT_EQ(notes.size(), 1u);
  auto* note = dynamic_cast<uiadaptor::MessageDataNotification*>(notes[0].get());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->msg_data.msg_body, "pushed");
  EXPECT_EQ(note->source_id, 77);
  server.Control(R"({"op":"ping"})");  // every earlier event is in
  const auto sent = server.Events(ChatServerProcess::Received(1101));
  ASSERT_EQ(sent.size(), 1u);
  // Confirms that "same" really gave the push the number of the request. Without this check the
  // test could pass although the two numbers never collided.
  EXPECT_EQ(note->seq, sent[0]["header"]["seq"].asInt());
}

TEST_F(RoutingTest, StrayFramesAreDroppedAndReadingGoesOn) {
  ConnectOnline();
  // Before the real reply: an unregistered command, a wrong seq, the right
  // seq under another command, a push without body and a push that does not
  // parse; then the reply twice.
  Script(11, R"([
    {"cmdid":999,"seq":"same","empty":true},
    {"cmdid":12,"seq":"+1","type":"im.KeepAliveRsp","body":{"interval":1}},
    {"cmdid":1102,"seq":"same","type":"im.MsgDataRsp","body":{"ret_code":0,"ret_message":"","session_id":1,"msg_id":1}},
    {"cmdid":1101,"seq":"same","empty":true},
    {"cmdid":1101,"seq":"same","fault":"malformed"},
    {"type":"im.KeepAliveRsp","body":{"interval":30},"copies":2}
  ])");
  im::KeepAliveRsp reply;
  // A null request sends the command without a body. Of the frames in the script only the last
  // entry may end this wait, and its second copy finds nobody waiting.
  ASSERT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, &reply, true, 10, false), 0);
  EXPECT_EQ(reply.interval(), 30);
  // The connection still works.
  ASSERT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, &reply, true, 10, false), 0);
  // The script stays in force for both requests, so command 999 arrives twice, once per request.
  EXPECT_EQ(log.Count("Unreconized msg cmdid : 999"), 2u);
  // Wrong seq, wrong command and the duplicates reach the request handlers' default.
  EXPECT_GE(log.Count("Default message handling, shouldn't be here"), 3u);
  // Neither the push without a body nor the malformed one may reach the owner. Absence can only be
  // seen by waiting, hence the short limit of 200 ms.
  EXPECT_TRUE(owner.WaitNotifications(1, 200ms).empty());
}

TEST_F(RoutingTest, BadHeaderClosesTheConnectionAndDropsTheKey) {
  for (const char* fault : {"badMagic", "overLength"}) {
    SCOPED_TRACE(fault);
    // Connects again in the second round, because the first fault has closed the connection.
    ConnectOnline();
    // A key set by hand is enough here: it only has to be present before the fault, so that its
    // absence afterwards proves that closing dropped it.
    filter->SetSessionKey("0123456789abcdef", 16);
    ASSERT_TRUE(filter->GetSession()->HasSessionKey());
    Json::Value push;
    push["op"] = "push";
    push["cmdid"] = 1101;
    push["fault"] = fault;
    push["empty"] = true;
    ASSERT_EQ(server.Control(push)["event"].asString(), "ok");
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_FALSE(filter->GetSession()->HasSessionKey());
    // A send after the close is refused with -997 at the call itself; it is not queued for a later
    // connection.
    EXPECT_EQ(filter->AsyncSend(1102, 5, 0, nullptr, 1u), -997);
  }
}

// The key request goes out before this test sets a key, so its reply, which holds the key, comes
// in plain. This is the body that must stay out of the log.
TEST_F(RoutingTest, CipherIsKeyedByReplyFourAndPlainBodiesAreNeverDumped) {
  ConnectOnline();
  im::GetSessionKeyRsp key_reply;
  ASSERT_EQ(filter->SyncSendRecieve(3, 1, 0, nullptr, &key_reply, false, 10, false), 0);
  const std::string key = key_reply.sessionkey();
  ASSERT_EQ(key.size(), 16u);
  filter->SetSessionKey(key.data(), key.size());
  Script(1101, std::string("[") + kMsgDataRsp + "]");
  const im::MsgData request = Message("secret text");
  im::MsgDataRsp reply;
  ASSERT_EQ(filter->SyncSendRecieve(1101, 5, 0, &request, &reply, true, 10, false), 0);
  EXPECT_EQ(reply.msg_id(), 41u);
  server.Control(R"({"op":"ping"})");  // every earlier event is in
  const auto frames = server.Events(ChatServerProcess::Received(1101));
  ASSERT_EQ(frames.size(), 1u);
  // The fixture could read the text under the key it handed out itself, which shows that both
  // sides use the same bytes.
  EXPECT_TRUE(frames[0]["ciphered"].asBool());
  EXPECT_EQ(frames[0]["body"]["msg_content"].asString(), "secret text");
  // Only the enciphered reply body was dumped; the key never reached the log.
  EXPECT_EQ(log.Count("recieved msg body with enc text"), 1u);
  EXPECT_EQ(log.Count("write msg body encriptied text"), 1u);
  // Half of the key is searched for, so a shortened dump would be found too.
  EXPECT_EQ(log.Count(key.substr(0, 8)), 0u);
  EXPECT_EQ(log.Count("secret"), 0u);
}

TEST_F(RoutingTest, FramesSurviveAnySegmentation) {
  ConnectOnline();
  // The reply comes in pieces with no added delay. The reader has to collect header and body
  // across several reads and still deliver one reply, the one with msg_id 42.
  Script(1101, R"([{"type":"im.MsgDataRsp","fault":"trickle","trickleMs":0,"body":{"ret_code":0,"ret_message":"ok","session_id":3,"msg_id":42}}])");
  const im::MsgData request = Message("x");
  im::MsgDataRsp reply;
  ASSERT_EQ(filter->SyncSendRecieve(1101, 5, 0, &request, &reply, true, 10, false), 0);
  EXPECT_EQ(reply.msg_id(), 42u);
}

TEST_F(RoutingTest, CloseInTheMiddleOfAFrame) {
  ConnectOnline();
  Script(11, R"([{"type":"im.KeepAliveRsp","body":{"interval":30},"fault":"closeMidFrame"}])");
  filter->SetTimeoutScale(0.1);
  // With the reconnect hanging, no new connection can take over the request or hide the lost one
  // from WaitDisconnected. The scale of 0.1 cuts the limits to a tenth.
  owner.ScriptReconnect(FakeOwner::Reconnect::kHang);
  EXPECT_EQ(filter->SyncSendRecieve(11, 5, 0, nullptr, nullptr, true, 10, false), -998);
  EXPECT_TRUE(WaitDisconnected());
}

TEST_F(RoutingTest, AcknowledgementsCarryThePushSeqEvenZero) {
  ConnectOnline();
  im::MsgDataRsp answer;
  util::SetSuccess(&answer);
  answer.set_session_id(3);
  answer.set_msg_id(9);
  EXPECT_EQ(util::SendAcknowledgement(filter.get(), 1102, 5, 8, 0, answer), 0);
  EXPECT_EQ(util::SendAcknowledgement(filter.get(), 1102, 5, 8, 77, answer), 0);
  EXPECT_EQ(filter->AsyncSend(1102, 5, 8, &answer), 0);  // a fresh number
  // The position is carried from one wait to the next, so each call finds the frame after the
  // previous one and the order of sending is kept.
  size_t from = 0;
  std::vector<int> seqs;
  for (int i = 0; i < 3; ++i) {
    auto e = server.WaitEvent(ChatServerProcess::Received(1102), 5s, &from);
    ASSERT_TRUE(e);
    seqs.push_back((*e)["header"]["seq"].asInt());
    EXPECT_EQ((*e)["body"]["ret_message"].asString(), "success");
    EXPECT_EQ((*e)["header"]["touid"].asInt(), 8);
  }
  // Zero is a valid push number and must not be taken for "choose one". The plain send gets 1, so
  // the acknowledgements with 0 and 77 did not move the connection's own counter.
  EXPECT_EQ(seqs, (std::vector<int>{0, 77, 1}));
}

// The return value tells how the transport fared, the record what the server said. A refusal
// therefore returns 0 with a negative code in the record. The wire code is unsigned: 4294965291 is
// 2^32 - 2005 and reads as -2005. The reply command 1110 is written out because it is not the
// request's number plus one.
TEST_F(RoutingTest, RequestCommonStepsFillTheRecord) {
  ConnectOnline();
  struct Case {
    const char* name;
    const char* reply;
    int result;
    int rcode;
    const char* rmsg;
    bool filled;
  } cases[] = {
      {"success", R"([{"cmdid":1110,"type":"im.UtilMsgRsp","body":{"ret_code":0,"ret_message":"fine"}}])", 0, 0, "", true},
      {"server refusal", R"([{"cmdid":1110,"type":"im.UtilMsgRsp","body":{"ret_code":4294965291,"ret_message":"no such"}}])", 0,
       -2005, "no such", false},
      {"no reply", "[]", -991, 17, "", false},
  };
  filter->SetTimeoutScale(0.05);
  owner.ScriptReconnect(FakeOwner::Reconnect::kSucceed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Waits up to 3 s for the owner to be online, so that a case does not start on a connection
    // that is still being restored.
    for (int i = 0; i < 300 && owner.Status() != bussiness::CONNECTION_STATUS_ONLINE; ++i)
      std::this_thread::sleep_for(10ms);
    Script(1009, c.reply, 1);
    uiadaptor::MessageResponseBase record;
    // The values 17 and "stale" are markers. Without a reply the code is still 17 while the text
    // has been emptied, so a caller must look at the return value before the code.
    record.m_rcode = 17;
    record.m_rmsg = "stale";
    bool filled = false;
    im::UtilMsgRsp reply;
    // The callback runs only when a reply came and its code is 0; a refusal leaves the caller's
    // own fields unfilled.
    EXPECT_EQ(util::RunRequest(filter.get(), 1009, 5, 0, nullptr, &reply, &record, [&] { filled = true; }),
              c.result);
    EXPECT_EQ(record.m_rcode, c.rcode);
    if (c.result != 0 || c.rcode != 0) {
      EXPECT_EQ(record.m_rmsg, c.rmsg);
    }
    EXPECT_EQ(filled, c.filled);
  }
}

}  // namespace
}  // namespace protocol_test

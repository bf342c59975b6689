// The dispatcher and the wait record on their own: hand-over order, the
// command check beside the seq, registration, cancelling.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "protocol/command_table.h"
#include "protocol/message_root_dispatcher.h"

namespace {

using namespace std::chrono_literals;
using util::ChatMessagePtr;

class CountingHander : public util::MessageHanderBase {
 public:
  CountingHander(uint16_t send, uint16_t recv) : send_(send), recv_(recv) {}
  bool HandleMessage(ChatMessagePtr) override {
    ++taken;
    return true;
  }
  uint16_t GetSendCmdId() const override { return send_; }
  uint16_t GetRecvCmdId() const override { return recv_; }
  int taken = 0;

 private:
  uint16_t send_, recv_;
};

ChatMessagePtr Frame(uint16_t cmdid, uint32_t seq) {
  auto f = std::make_shared<util::ChatMessageV1>();
  f->cmdid = cmdid;
  f->seq = seq;
  return f;
}

TEST(DispatcherTest, AReplyBeforeTheWaitAndAReplyDuringTheTimeOutAreBothTaken) {
  util::MessageRootDispatcher d;
  d.RegisterHandler(std::make_shared<CountingHander>(11, 12));
  // Stored before the caller waits: the wait returns at once with it.
  auto early = std::make_shared<util::MessageTransactionBase>(11);
  ASSERT_TRUE(d.AddSyncMsgContext(5, early));
  d.Dispatch(Frame(12, 5));
  ChatMessagePtr reply;
  ASSERT_TRUE(early->WaitFor(0ms, &reply));
  EXPECT_EQ(reply->seq, 5u);
  // Stored after the wait timed out but before the entry was removed: the
  // waiter's second look takes it.
  auto late = std::make_shared<util::MessageTransactionBase>(11);
  ASSERT_TRUE(d.AddSyncMsgContext(6, late));
  EXPECT_FALSE(late->WaitFor(1ms, &reply));
  d.Dispatch(Frame(12, 6));
  d.RemoveSyncMsgContext(6, late);
  ASSERT_TRUE(late->TryTake(&reply));
  EXPECT_EQ(reply->seq, 6u);
}

TEST(DispatcherTest, SeqAndCommandMustBothMatch) {
  util::MessageRootDispatcher d;
  auto request = std::make_shared<CountingHander>(1101, 1102);
  auto push = std::make_shared<CountingHander>(1102, 1101);
  d.RegisterHandler(request);
  d.RegisterHandler(push);
  d.RegisterHandler(std::make_shared<CountingHander>(1101, 9999));  // first one stays in charge
  auto record = std::make_shared<util::MessageTransactionBase>(1101);
  ASSERT_TRUE(d.AddSyncMsgContext(8, record));
  EXPECT_TRUE(d.Dispatch(Frame(1101, 8)));  // a push with the waiter's seq
  EXPECT_EQ(push->taken, 1);
  EXPECT_EQ(d.WaitingCount(), 1u);
  EXPECT_TRUE(d.Dispatch(Frame(4242, 8)));  // unregistered receive id: default
  EXPECT_EQ(d.WaitingCount(), 1u);
  EXPECT_TRUE(d.Dispatch(Frame(1102, 8)));  // the reply
  EXPECT_EQ(d.WaitingCount(), 0u);
  ChatMessagePtr reply;
  EXPECT_TRUE(record->TryTake(&reply));
  EXPECT_TRUE(d.Dispatch(Frame(1102, 8)));  // its duplicate goes to the request handler
  EXPECT_EQ(request->taken, 1);
}

TEST(DispatcherTest, CancelAndClose) {
  util::MessageRootDispatcher empty;
  EXPECT_FALSE(empty.Dispatch(Frame(12, 1)));  // no handler at all: dropped

  util::MessageRootDispatcher d;
  auto a = std::make_shared<util::MessageTransactionBase>(11);
  auto b = std::make_shared<util::MessageTransactionBase>(11);
  ASSERT_TRUE(d.AddSyncMsgContext(1, a));
  ASSERT_TRUE(d.AddSyncMsgContext(2, b));
  d.ClearSyncMsgContexts();
  EXPECT_EQ(d.WaitingCount(), 0u);
  ChatMessagePtr reply = Frame(0, 0);
  ASSERT_TRUE(a->WaitFor(0ms, &reply));
  EXPECT_EQ(reply, nullptr);  // cancelled: no reply
  d.Close();
  EXPECT_FALSE(d.AddSyncMsgContext(3, std::make_shared<util::MessageTransactionBase>(11)));
  d.Open();
  EXPECT_TRUE(d.AddSyncMsgContext(3, std::make_shared<util::MessageTransactionBase>(11)));
}

TEST(CommandTableTest, IdsAreUniqueAndPushesAnswerUnderTheirRequestsReplyId) {
  std::set<uint16_t> sends, replies;
  for (const util::RequestCommand& c : util::RequestCommands()) {
    EXPECT_TRUE(sends.insert(c.send_id).second) << c.send_id;
    EXPECT_TRUE(replies.insert(c.reply_id).second) << c.reply_id;
    EXPECT_GT(c.timeout_seconds, 0);
  }
  for (const util::PushCommand& p : util::PushCommands()) {
    // A push that travels the other way of a request answers with its reply id.
    if (const util::RequestCommand* r = util::FindRequestCommand(p.push_id)) {
      EXPECT_EQ(p.send_id, r->reply_id) << p.push_id;
    }
  }
  EXPECT_EQ(util::FindRequestCommand(51), nullptr);
}

}  // namespace

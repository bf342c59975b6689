// The one writer of the message table: duplicates, an own message accepted by
// the server, gap flags, pages overlapping stored history, stored pages ending
// at a gap, two writers at once, and history pages from store and server.
#include <functional>
#include <map>
#include <thread>

#include "session_fixture.h"

namespace {

using namespace testing_support;

using MessageStore = SignedInClient;

constexpr int kGroup = 10;

TEST_F(MessageStore, SingleMessagesAreStoredOnceWithTheirGapFlag) {
  struct Case {
    const char* what;
    uiadaptor::MsgData message;
    util::CacheWriteResult result;
    bool gap;
  };
  auto unsent = ServerMessage(kGroup, 0);
  unsent.msg_unsent_seq = unsent.pre_msg_unsent_seq = 1;
  unsent.previous_msg_id_of_this_session_in_server = 0;
  auto accepted = ServerMessage(kGroup, 91, 5, kOwnUid);
  accepted.pre_msg_id = 0;
  accepted.pre_msg_unsent_seq = 1;  // stored as (0, 1) until now
  const Case cases[] = {
      {"no previous id", ServerMessage(kGroup, 5), util::CacheWriteResult::kStored, true},
      {"twice", ServerMessage(kGroup, 5), util::CacheWriteResult::kNothingNew, true},
      {"previous stored", ServerMessage(kGroup, 6, 5), util::CacheWriteResult::kStored, false},
      {"previous missing", ServerMessage(kGroup, 9, 8), util::CacheWriteResult::kStored, true},
      {"previous is itself", ServerMessage(kGroup, 12, 12), util::CacheWriteResult::kStored, false},
      {"local unsent", unsent, util::CacheWriteResult::kStored, false},
      {"unsent accepted", accepted, util::CacheWriteResult::kStored, false},
  };
  for (const Case& c : cases) {
    uiadaptor::MsgData m = c.message;
    EXPECT_EQ(cache().StoreMessageData(kOwnUid, m), c.result) << c.what;
    EXPECT_EQ(m.msg_may_has_miss_msg_before, c.gap) << c.what;
  }
  const auto rows = StoredMessages(kGroup);
  std::vector<std::pair<int, int>> keys;
  for (const auto& row : rows) keys.push_back({row.msg_id, row.msg_unsent_seq});
  // One row each; the unsent copy became message 91.
  EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{91, 0}, {12, 0}, {9, 0}, {6, 0}, {5, 0}}));
}

TEST_F(MessageStore, ServerPagesKeepOnlyWhatIsNewAndRewriteFlaggedRows) {
  // Stored: 5 (flagged: nothing known before it), 6, 7.
  std::vector<uiadaptor::MsgData> stored = {ServerMessage(kGroup, 7, 6), ServerMessage(kGroup, 6, 5),
                                            ServerMessage(kGroup, 5)};
  for (auto& m : stored) m.msg_may_has_miss_msg_before = m.msg_id == 5;
  ASSERT_EQ(store().UpdateMessageCache(kOwnUid, stored), util::CacheWriteResult::kStored);

  // A page of stored messages without gaps: nothing written.
  std::vector<uiadaptor::MsgData> same = {ServerMessage(kGroup, 7, 6), ServerMessage(kGroup, 6, 5)};
  EXPECT_EQ(cache().StoreMessageDataList(kOwnUid, same), util::CacheWriteResult::kNothingNew);
  EXPECT_TRUE(same.empty());

  // Overlapping at the newer end and reaching the flagged row, which is rewritten unflagged.
  std::vector<uiadaptor::MsgData> page;
  for (int id = 9; id >= 4; --id) {
    page.push_back(ServerMessage(kGroup, id, id - 1));
    page.back().msg_may_has_miss_msg_before = id == 4;
  }
  EXPECT_EQ(cache().StoreMessageDataList(kOwnUid, page), util::CacheWriteResult::kStored);
  std::vector<int> operations;
  for (const auto& m : page) operations.push_back(m.msg_id * 10 + m.operation_type);
  // 9, 8 new; 7, 6 dropped (stored without a gap); 5 rewritten; 4 older than every match: new.
  EXPECT_EQ(operations, (std::vector<int>{90, 80, 51, 40}));
  const auto rows = StoredMessages(kGroup);
  ASSERT_EQ(rows.size(), 6u);
  for (const auto& row : rows) EXPECT_EQ(row.msg_may_has_miss_msg_before, row.msg_id == 4) << row.msg_id;

  // A stored page ends at its first flagged message, that one included.
  std::vector<uiadaptor::MsgData> read;
  ASSERT_TRUE(cache().GetMsgDataListByRefMsgIdFromDB(kOwnUid, kGroup, 0, 0, 0, 20, read));
  ASSERT_EQ(read.size(), 6u);
  EXPECT_EQ(read.back().msg_id, 4);
  auto flagged = ServerMessage(kGroup, 7, 6);
  flagged.msg_may_has_miss_msg_before = true;
  flagged.operation_type = 1;
  ASSERT_EQ(store().UpdateMessageCache(kOwnUid, {flagged}), util::CacheWriteResult::kStored);
  read.clear();
  ASSERT_TRUE(cache().GetMsgDataListByRefMsgIdFromDB(kOwnUid, kGroup, 0, 0, 0, 20, read));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read.back().msg_id, 7);
}

TEST_F(MessageStore, TwoWritersOfOneServerMessageLeaveOneRow) {
  for (int round = 0; round < 40; ++round) {
    const int id = 100 + round;
    auto one = [&] {
      auto m = ServerMessage(kGroup, id, id - 1);
      (void)cache().StoreMessageData(kOwnUid, m);
    };
    auto list = [&] {
      std::vector<uiadaptor::MsgData> page = {ServerMessage(kGroup, id, id - 1), ServerMessage(kGroup, id - 1)};
      if (round % 2) page.pop_back();
      (void)cache().StoreMessageDataList(kOwnUid, page);
    };
    std::thread a(one);
    std::thread b(round % 3 ? std::function<void()>(list) : std::function<void()>(one));
    a.join();
    b.join();
  }
  std::map<int, int> count;
  for (const auto& row : StoredMessages(kGroup)) ++count[row.msg_id];
  for (const auto& [id, n] : count) EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(count.count(139), 1u);
}

TEST_F(MessageStore, UpdateMessageDataReplacesOrInserts) {
  auto m = ServerMessage(kGroup, 3);
  EXPECT_EQ(cache().UpdateMessageData(kOwnUid, m), util::CacheWriteResult::kStored);
  EXPECT_EQ(m.operation_type, 0);
  m.sending_status = 2;
  EXPECT_EQ(cache().UpdateMessageData(kOwnUid, m), util::CacheWriteResult::kStored);
  EXPECT_EQ(m.operation_type, 1);
  const auto rows = StoredMessages(kGroup);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sending_status, 2);
}

// History pages: from the store when it holds them whole, else from the server.
class History : public SignedInClient {
 protected:
  void SetUp() override {
    SignedInClient::SetUp();
    LoadSessions();
    std::vector<uiadaptor::SessionData> list = {Group(kGroup, {kOwnUid, 2002}, 30, 1)};
    int64_t stamp = 0;
    ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
    // The server holds messages 1 to 30.
    script().message_page = [](int session_id, int first, int count, uiadaptor::GetSessionMsgListRsp& reply) {
      reply.m_rcode = 0;
      for (int id = first; id >= 1 && static_cast<int>(reply.m_msg_list.size()) < count; --id) {
        reply.m_msg_list.push_back(ServerMessage(session_id, id, id - 1));
      }
      return 0;
    };
  }
  std::vector<int> Ids(const uiadaptor::GetSessionMsgListRsp& reply) {
    std::vector<int> ids;
    for (const auto& m : reply.m_msg_list) ids.push_back(m.msg_id);
    return ids;
  }
};

TEST_F(History, TheNewestPageComesFromTheServerOnceThenFromTheStore) {
  uiadaptor::GetSessionMsgListRsp reply;
  ASSERT_EQ(threads().GetMsgDataListByRefMsgIdFromDBAndNet(kOwnUid, kGroup, 0, 0, 0, 5, reply), 0);
  EXPECT_EQ(reply.m_rcode, 0);
  EXPECT_EQ(Ids(reply), (std::vector<int>{30, 29, 28, 27, 26}));
  EXPECT_EQ(script().Details("1105"), (std::vector<std::string>{"10:30:5:2"}));
  // A server page of exactly count messages flags its oldest.
  EXPECT_TRUE(reply.m_msg_list.back().msg_may_has_miss_msg_before);

  uiadaptor::GetSessionMsgListRsp again;
  ASSERT_EQ(threads().GetMsgDataListByRefMsgIdFromDBAndNet(kOwnUid, kGroup, 0, 0, 0, 5, again), 0);
  EXPECT_EQ(Ids(again), Ids(reply));
  EXPECT_EQ(script().Count("1105"), 1);

  // Older than the stored page: count + 1 with the reference, which is not returned.
  uiadaptor::GetSessionMsgListRsp older;
  ASSERT_EQ(threads().GetMsgDataListByRefMsgIdFromDBAndNet(kOwnUid, kGroup, 0, 26, 0, 3, older), 0);
  EXPECT_EQ(Ids(older), (std::vector<int>{25, 24, 23}));
  EXPECT_EQ(script().Details("1105").back(), "10:26:4:2");

  // Count 0 with an incomplete page: -995 in the answer, result 0, no request.
  uiadaptor::GetSessionMsgListRsp none;
  EXPECT_EQ(threads().GetMsgDataListByRefMsgIdFromDBAndNet(kOwnUid, kGroup, 0, 0, 0, 0, none), 0);
  EXPECT_EQ(none.m_rcode, -995);
  EXPECT_EQ(script().Count("1105"), 2);
}

TEST_F(History, ABeginningOfTheConversationAndAFailedRequest) {
  // Stored 1 and 2 without a gap: the conversation's start, no request.
  std::vector<uiadaptor::MsgData> start = {ServerMessage(kGroup, 2, 1), ServerMessage(kGroup, 1)};
  start[1].msg_may_has_miss_msg_before = false;
  ASSERT_EQ(store().UpdateMessageCache(kOwnUid, start), util::CacheWriteResult::kStored);
  uiadaptor::GetSessionMsgListRsp reply;
  ASSERT_EQ(threads().GetMsgDataListByRefMsgIdFromDBAndNet(kOwnUid, kGroup, 0, 2, 0, 10, reply), 0);
  EXPECT_EQ(Ids(reply), (std::vector<int>{1}));
  EXPECT_EQ(script().Count("1105"), 0);

  script().message_page = nullptr;  // no answer: the request fails
  uiadaptor::GetSessionMsgListRsp failed;
  EXPECT_EQ(threads().GetMsgDataListByRefMsgIdFromDBAndNet(kOwnUid, kGroup, 0, 0, 0, 10, failed), -996);
}

TEST_F(History, AFlaggedLocalUnsentOldestIsStoredAgainUnflagged) {
  auto unsent = ServerMessage(kGroup, 30);
  unsent.msg_unsent_seq = unsent.pre_msg_unsent_seq = 1;
  unsent.msg_may_has_miss_msg_before = true;
  ASSERT_EQ(store().UpdateMessageCache(kOwnUid, {unsent}), util::CacheWriteResult::kStored);
  uiadaptor::GetSessionMsgListRsp reply;
  ASSERT_EQ(threads().GetMsgDataListByRefMsgIdFromDBAndNet(kOwnUid, kGroup, 0, 0, 0, 3, reply), 0);
  for (const auto& row : StoredMessages(kGroup)) {
    if (row.msg_unsent_seq == 1) {
      EXPECT_FALSE(row.msg_may_has_miss_msg_before);
    }
  }
  EXPECT_EQ(script().Count("1105"), 1);
}

}  // namespace

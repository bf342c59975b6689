// Member changes, pinning, clearing the history and renaming: the server
// first, then the cache, the store and the UI side.
#include <sqlite3.h>

#include "session_fixture.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

using namespace testing_support;

// Runs changes to a session through the adaptor or the background threads, with the scripted link
// giving the server's answer. The tests then look at what the change left behind: the cached
// session, its row and messages in the store, the requests recorded by the link, and the session
// reports (type 11005) sent to the UI. Seed puts sessions 10 and 20 back and then empties the
// notification log, so the looping tests call it before each case. A call's own result and the
// server's code in the reply are separate values and are checked as such.
class SessionChanges : public SignedInClient {
 protected:
  void SetUp() override {
    SignedInClient::SetUp();
    LoadSessions();
    Seed();
  }
  // Sessions 10 (with peer 2002) and 20 (a group), cached and stored with
  // their newest messages.
  void Seed() {
    std::vector<uiadaptor::SessionData> list = {TwoMan(10, 2002, 9, 1700000000009LL),
                                                Group(20, {kOwnUid, 2002, 2003}, 5, 1700000000005LL)};
    int64_t stamp = 0;
    ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
    // The newest message carries the peer as well as the session id, as messages of a two-man
    // session are stored with both.
    auto newest = ServerMessage(10, 9, 8, 2002, 1);
    newest.two_man_session_id = 2002;
    // Only failure is ruled out here, because Seed runs repeatedly and the message may still be
    // stored from the case before.
    ASSERT_NE(cache().StoreMessageData(kOwnUid, newest), util::CacheWriteResult::kFailed);
    auto group_message = ServerMessage(20, 5);
    ASSERT_NE(cache().StoreMessageData(kOwnUid, group_message), util::CacheWriteResult::kFailed);
    // This has to come last, so that nothing reported while seeding or by an earlier case is
    // counted.
    NotificationLog::Clear();
  }
  bool Cached(int session_id) {
    uiadaptor::SessionData s;
    return cache().FindSessionById(session_id, s);
  }
  // Looks in the session table, so that a session missing from the cache but left in the store can
  // be told apart.
  bool Stored(int session_id) {
    for (const auto& row : StoredSessions()) {
      if (row.session_id == session_id) return true;
    }
    return false;
  }
  // The one session report of the UI side: its record's id and operation.
  std::pair<int, int> OnlyReport() {
    // The checks in here are not fatal ones, since the fatal kind cannot be used in a function
    // that returns a value. If no report fits, the pair {0, -1} comes back, which no test expects.
    EXPECT_EQ(NotificationLog::CountType(11005), 1);
    for (const auto& n : NotificationLog::All()) {
      if (n->GetType() != 11005) continue;
      const auto& report = static_cast<uiadaptor::SessionDataNotification&>(*n);
      EXPECT_EQ(report.session_list.size(), 1u);
      if (!report.session_list.empty()) {
        return {report.session_list[0].session_id, report.session_list[0].operation_type};
      }
    }
    return {0, -1};
  }
  // Uses a connection of its own on the client's database file. A trigger created here is kept in
  // the file and therefore acts on the client's statements too.
  void Sql(const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store().GetUserDatabasePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
};

// The server code is what the scripted answer puts in the reply and the transport code is what the
// link returns. The result and the return code are what the caller then sees in the two places.
TEST_F(SessionChanges, MemberChangesAndLeaving) {
  struct Case {
    const char* name;
    int change_type;
    std::vector<int> members;
    int server_code;
    int transport;
    int result;
    int ret_code;
    bool removed;
  };
  // The session is removed here only when the change is of type 2, the own uid is the sole member
  // named, and the server answers 0, -2005 or -2021. The last two mean that one is already out, so
  // the caller sees 0. With {1001, 2003} the same -2005 is passed on and nothing is removed. A
  // transport failure of -991 becomes -996.
  const Case cases[] = {
      {"adding changes nothing here", 1, {2004}, 0, 0, 0, 0, false},
      {"removing another member changes nothing here", 2, {2003}, 0, 0, 0, 0, false},
      {"a refused removal keeps the server's code", 2, {2003}, -2005, 0, 0, -2005, false},
      {"leaving with another member, session gone", 2, {kOwnUid, 2003}, -2005, 0, 0, -2005, false},
      {"a transport failure", 2, {kOwnUid}, 0, -991, -996, 0, false},
      {"leaving a session the server no longer has", 2, {kOwnUid}, -2005, 0, 0, 0, true},
      {"leaving a session of which one is no member", 2, {kOwnUid}, -2021, 0, 0, 0, true},
      {"leaving", 2, {kOwnUid}, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed();
    // The link's record grows over the whole test, so the check is on the difference.
    const int asked = script().Count("1003");
    script().member_change = [&](int, int, const std::vector<int>&, uiadaptor::SessionMemberChgRsp& reply) {
      reply.m_rcode = c.server_code;
      return c.transport;
    };
    // Adding succeeds also when session 20 is still active from a case that kept it.
    ASSERT_TRUE(cache().AddActiveSession(20));
    uiadaptor::SessionMemberChgRsp reply;
    EXPECT_EQ(client_.adaptor->ChangeSessionMember(kOwnUid, 20, c.change_type, c.members, reply), c.result);
    EXPECT_EQ(reply.m_rcode, c.ret_code);
    ASSERT_EQ(script().Count("1003"), asked + 1);
    EXPECT_EQ(Cached(20), !c.removed);
    EXPECT_EQ(Stored(20), !c.removed);
    EXPECT_EQ(StoredMessages(20).empty(), c.removed);
    // A session one has left must not stay marked as active.
    EXPECT_EQ(cache().IfSessionIDInActiveSession(20), !c.removed);
    if (c.removed) {
      // Operation type 2 tells the UI to drop the session. The cases that keep it send no session
      // report at all.
      EXPECT_EQ(OnlyReport(), std::make_pair(20, 2));
    } else {
      EXPECT_EQ(NotificationLog::CountType(11005), 0);
    }
  }
}

TEST_F(SessionChanges, Pinning) {
  // The server refuses session 30 and accepts the others, including 31, which the cache does not
  // know.
  script().property_change = [](int session_id, uint8_t, uiadaptor::MessageResponseBase& reply) {
    reply.m_rcode = session_id == 30 ? -2005 : 0;
    return 0;
  };
  // Without a flag nothing is asked; a peer without a session neither.
  EXPECT_EQ(threads().ChangeSessionProperty(kOwnUid, 10, 0, 0, 0, nullptr), -995);
  const uint8_t on = 1;
  EXPECT_EQ(threads().ChangeSessionProperty(kOwnUid, 0, 0, 0, 0, &on), -995);
  // An unknown peer gets -2005 without a request. It is the same code the server gives for a
  // session it does not have, so callers need only one check.
  EXPECT_EQ(threads().ChangeSessionProperty(kOwnUid, 0, 9999, 0, 0, &on), -2005);
  // The three refusals so far were decided here, before the link was reached.
  EXPECT_EQ(script().Count("1009"), 0);
  // A refusal is the result; a session not cached is asked for and left alone.
  EXPECT_EQ(threads().ChangeSessionProperty(kOwnUid, 30, 0, 0, 0, &on), -2005);
  EXPECT_EQ(threads().ChangeSessionProperty(kOwnUid, 31, 0, 0, 0, &on), 0);
  EXPECT_EQ(NotificationLog::CountType(11005), 0);
  // The peer's session: flag in the cache and the row, one report.
  EXPECT_EQ(client_.adaptor->ChangeSessionProperty(kOwnUid, 0, 2002, 0, 0, 1), 0);
  // The details read session id, then flag. The call that named only peer 2002 went out as session
  // 10, so the peer is turned into a session id before the request.
  EXPECT_EQ(script().Details("1009"), (std::vector<std::string>{"30:1", "31:1", "10:1"}));
  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(10, s));
  EXPECT_EQ(s.if_stay_on_top, 1);
  for (const auto& row : StoredSessions()) {
    if (row.session_id == 10) {
      EXPECT_EQ(row.if_stay_on_top, 1);
    }
  }
  // This is the only session report of the whole test, as the log was last emptied in the set-up.
  // Operation type 1 marks a change to a known session.
  EXPECT_EQ(OnlyReport(), std::make_pair(10, 1));
  // A transport failure is -996 and changes nothing.
  script().property_change = nullptr;
  // The flag asked for is 0, so if the failed request had been applied, the 1 checked below would
  // be gone.
  EXPECT_EQ(client_.adaptor->ChangeSessionProperty(kOwnUid, 10, 0, 0, 0, 0), -996);
  ASSERT_TRUE(cache().FindSessionById(10, s));
  EXPECT_EQ(s.if_stay_on_top, 1);
}

TEST_F(SessionChanges, ClearingTheHistory) {
  // Messages kept under (0, peer) from before the session existed.
  auto early = ServerMessage(0, 3, 0, 2002, 1);
  early.two_man_session_id = 2002;
  // This row has session id 0 and can be found only through the peer. Its presence is checked
  // before the loop, because otherwise the check at the end would hold even if it had never been
  // stored.
  ASSERT_NE(cache().StoreMessageData(kOwnUid, early), util::CacheWriteResult::kFailed);
  ASSERT_FALSE(StoredMessages(0, 2002).empty());
  int code = 0;
  // The answer reads the code through a reference, so each case changes it by assigning the
  // variable.
  script().report_read = [&](int, int, uiadaptor::ReportReadedMsgRsp& reply) {
    reply.m_rcode = code;
    return 0;
  };
  struct Case {
    const char* name;
    int session_id;
    int peer;
    int server_code;
    int result;
    bool asked;
    bool removed;
  };
  // The first three cases end before any request. For the rest, -2005 and -2021 from the server
  // count as success, since a session that is gone there should go here too. Any other refusal,
  // such as -1, is returned and keeps everything.
  const Case cases[] = {
      {"no session and no peer", 0, 0, 0, -995, false, false},
      {"a peer without a session", 0, 9999, 0, -2005, false, false},
      {"a session not cached", 77, 0, 0, -2005, false, false},
      {"a refusal", 20, 0, -1, -1, true, false},
      {"session gone on the server", 20, 0, -2005, 0, true, true},
      {"not a member", 20, 0, -2021, 0, true, true},
      {"by session id", 10, 0, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed();
    code = c.server_code;
    const int asked = script().Count("1107");
    const int target = c.session_id;
    EXPECT_EQ(client_.adaptor->RemoveSessionHistoryMessage(kOwnUid, c.session_id, c.peer), c.result);
    EXPECT_EQ(script().Count("1107"), asked + (c.asked ? 1 : 0));
    if (c.asked) {
      // The details are session id, read position and the id up to which the history is cleared:
      // "10:0:9" for session 10 and "20:0:5" for session 20. A plain read report fills the middle
      // figure instead.
      EXPECT_EQ(script().Details("1107").back(), std::to_string(target) + ":0:" + (target == 10 ? "9" : "5"));
      EXPECT_EQ(Cached(target), !c.removed);
      EXPECT_EQ(Stored(target), !c.removed);
      EXPECT_EQ(StoredMessages(target).empty(), c.removed);
    }
    if (c.removed) {
      EXPECT_EQ(OnlyReport(), std::make_pair(target, 2));
    } else {
      EXPECT_EQ(NotificationLog::CountType(11005), 0);
    }
  }
  // Given by its id, the two-man session's earlier rows went with it.
  EXPECT_TRUE(StoredMessages(0, 2002).empty());
}

// The first call names only the peer and must be sent as session 10. The group made afterwards has
// last message id 0, so it is cleared with 0 in both places and is still sent.
TEST_F(SessionChanges, ClearingBySessionOfThePeerAndWithoutMessages) {
  script().report_read = [](int, int, uiadaptor::ReportReadedMsgRsp& reply) {
    reply.m_rcode = 0;
    return 0;
  };
  EXPECT_EQ(threads().RemoveSessionHistoryMessage(kOwnUid, 0, 2002), 0);
  EXPECT_FALSE(Cached(10));
  // A session without messages: message id 0 and no start id.
  std::vector<uiadaptor::SessionData> list = {Group(40, {kOwnUid, 2003}, 0, 1700000000001LL)};
  int64_t stamp = 0;
  ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
  EXPECT_EQ(threads().RemoveSessionHistoryMessage(kOwnUid, 40, 0), 0);
  EXPECT_EQ(script().Details("1107"), (std::vector<std::string>{"10:0:9", "40:0:0"}));
  // A transport failure is -996 and keeps the session.
  Seed();
  // Without an answer function the link reports a failure of its own, which the caller sees as
  // -996.
  script().report_read = nullptr;
  EXPECT_EQ(threads().RemoveSessionHistoryMessage(kOwnUid, 20, 0), -996);
  EXPECT_TRUE(Cached(20));
}

TEST_F(SessionChanges, AFailedStoreRemovalIsLoggedAndTheUiStillGetsTheRemoval) {
  script().report_read = [](int, int, uiadaptor::ReportReadedMsgRsp& reply) {
    reply.m_rcode = 0;
    return 0;
  };
  // Deleting a session row now fails, while the request and the cache are not affected.
  Sql("CREATE TRIGGER refuse BEFORE DELETE ON [session] BEGIN SELECT RAISE(FAIL, 'refused'); END;");
  // The server has already cleared the history, so the local failure does not change the result.
  // The cache drops the session while its row stays, and the two differ from here on.
  EXPECT_EQ(threads().RemoveSessionHistoryMessage(kOwnUid, 20, 0), 0);
  EXPECT_FALSE(Cached(20));
  EXPECT_EQ(OnlyReport(), std::make_pair(20, 2));
  EXPECT_TRUE(Stored(20));  // the transaction was rolled back
}

TEST_F(SessionChanges, Renaming) {
  script().name_change = [](int, const std::string&, uiadaptor::SessionNameChgRsp& reply) {
    reply.m_rcode = 0;
    return 0;
  };
  uiadaptor::SessionNameChgRsp reply;
  // An id of 0, a negative id and an empty name are each refused with -995 before a request is
  // made, which the count of 0 below confirms.
  EXPECT_EQ(client_.adaptor->ChangeSessionName(kOwnUid, 0, reply, "Team"), -995);
  EXPECT_EQ(client_.adaptor->ChangeSessionName(kOwnUid, -3, reply, "Team"), -995);
  EXPECT_EQ(client_.adaptor->ChangeSessionName(kOwnUid, 20, reply, ""), -995);
  EXPECT_EQ(script().Count("1005"), 0);
  EXPECT_EQ(client_.adaptor->ChangeSessionName(kOwnUid, 20, reply, "Team"), 0);
  EXPECT_EQ(script().Details("1005"), (std::vector<std::string>{"20:Team"}));
  script().name_change = nullptr;
  // The missing answer becomes -996 here as well; the link's own code is not passed on.
  EXPECT_EQ(client_.adaptor->ChangeSessionName(kOwnUid, 20, reply, "Team"), -996);
}

}  // namespace

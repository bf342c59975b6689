// The session request wrappers, the read-position operations, the session
// report and the message-post thread's session refresh and entering sessions.
#include <chrono>
#include <map>
#include <thread>

#include "session_fixture.h"

namespace {

using namespace testing_support;

using SessionWrappers = SignedInClient;

// Calls the session requests through the chat routines, the background threads and the adaptor,
// and compares the recorded link calls, the cache, the store and the reports to the UI.
// ReadPositions seeds one session with unread messages and one fully read; SessionRefresh scripts
// the answers a refresh needs. Entering a session and refreshing the list run on the message-post
// thread, so those tests wait for a recorded request or queue a marker before they look at the
// result. The scripted answers may touch the cache themselves, which lets a test change it in the
// middle of a request.
TEST_F(SessionWrappers, CreateSessionAsksByMemberCountAndReportsOnlyANamedSession) {
  script().create_session = [](int, const std::vector<int>& members, uiadaptor::SessionCreateRsp& reply) {
    reply.m_rcode = members.size() > 2 ? -2005 : 0;
    reply.session_id = reply.m_rcode == 0 ? 500 + static_cast<int>(members.size()) : 0;
    return 0;
  };
  script().session_info = [](int session_id, uiadaptor::GetSessionInfoRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = session_id;
    reply.session_type = session_id == 501 ? 1 : 2;
    reply.member_id_list = {kOwnUid, 2002};
    if (session_id == 502) reply.member_id_list.push_back(2003);
    return 0;
  };
  LoadSessions();
  NotificationLog::Clear();
  uiadaptor::SessionCreateRsp reply;
  EXPECT_EQ(routines().CreateSession(kOwnUid, {}, reply), -995);
  EXPECT_EQ(routines().CreateSession(kOwnUid, {2002}, reply), 0);
  EXPECT_EQ(routines().CreateSession(kOwnUid, {2002, 2003}, reply), 0);
  EXPECT_EQ(routines().CreateSession(kOwnUid, {2002, 2003, 2004}, reply), 0);  // refused
  EXPECT_EQ(reply.m_rcode, -2005);
  EXPECT_EQ(script().Details("1001"), (std::vector<std::string>{"1:2002", "2:2002,2003", "2:2002,2003,2004"}));
  const auto all = NotificationLog::All();
  ASSERT_EQ(NotificationLog::CountType(11005), 2);
  for (const auto& n : all) {
    if (n->GetType() != 11005) continue;
    const auto& list = static_cast<uiadaptor::SessionDataNotification&>(*n).session_list;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_GT(list[0].session_id, 0);
    EXPECT_EQ(list[0].operation_type, 0);
  }
  int found = 0;
  EXPECT_TRUE(cache().FindTwoManSessionIdByUid(2002, found));
  EXPECT_EQ(found, 501);
}

// Three kinds of failure are kept apart: no answer at all, an answer whose code is a refusal, and
// a request that is recorded although nobody answers it.
TEST_F(SessionWrappers, FailuresAndServerVerdicts) {
  // No answer at all: -996, never the protocol's own code.
  uiadaptor::GetSessionInfoRsp info;
  // No answer is scripted, so the link returns its own code and the wrapper turns it into -996.
  EXPECT_EQ(routines().GetSessionInfo(kOwnUid, 3, info), -996);
  uiadaptor::SessionData record;
  EXPECT_FALSE(cache().LoadSessionDataFromNet(kOwnUid, 3, record));
  // A session type outside 1 to 4 comes back as -982 from the protocol: not loaded.
  script().session_info = [](int, uiadaptor::GetSessionInfoRsp& reply) {
    reply.m_rcode = -982;
    return 0;
  };
  // The wrapper returns 0 because an answer came, and the refusal sits in the reply. The loader
  // has to look at both, otherwise it would take this empty reply for a session.
  EXPECT_EQ(routines().GetSessionInfo(kOwnUid, 3, info), 0);
  EXPECT_EQ(info.m_rcode, -982);
  EXPECT_FALSE(cache().LoadSessionDataFromNet(kOwnUid, 3, record));
  // 1103 carries the signed-in user's stamp.
  auto user = cache().GetCurrentLogonUser();
  // The stamp is read from the current user at the time of the request, so setting it there is
  // enough to see it in the recorded call.
  user.last_get_session_list_time_stamp = 4242;
  cache().UpdateCurrentLogonUserData(user, false);
  uiadaptor::GetLatestSessionMsgRsp sessions;
  EXPECT_EQ(routines().GetLatestSessionListFromNet(kOwnUid, sessions), -996);
  EXPECT_EQ(script().Details("1103"), (std::vector<std::string>{"4242"}));
}

// The two flags are the refresh request and whether the own uid was removed. The calls build on
// each other: session 7 is unknown at first, then loaded from the server, then served from the
// cache, then asked for again.
TEST_F(SessionWrappers, GetOrLoadSessionForMessage) {
  script().session_info = [](int session_id, uiadaptor::GetSessionInfoRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = session_id;
    reply.session_type = 2;
    // Session 8 leaves out the own uid, so it must be refused even though the server answered.
    reply.member_id_list = session_id == 8 ? std::vector<int>{2002, 2003} : std::vector<int>{kOwnUid, 2002};
    reply.session_name = "N" + std::to_string(session_id);
    return 0;
  };
  Names({{kOwnUid, "我"}, {2002, "赵六"}});
  uiadaptor::SessionData out;
  EXPECT_FALSE(cache().GetOrLoadSessionForMessage(kOwnUid, 7, false, out, false));  // list not loaded yet
  LoadSessions();
  EXPECT_FALSE(cache().GetOrLoadSessionForMessage(kOwnUid, 7, false, out, true));   // unknown, own uid removed
  EXPECT_FALSE(cache().GetOrLoadSessionForMessage(kOwnUid, 8, false, out, false));  // does not list the own uid
  ASSERT_TRUE(cache().GetOrLoadSessionForMessage(kOwnUid, 7, false, out, false));
  EXPECT_EQ(out.operation_type, 0);
  EXPECT_EQ(out.name, "N7");
  // The session keeps the server's name, and a second name is made from the members' names in list
  // order. Both members were named beforehand so that it can be built.
  EXPECT_EQ(out.backup_session_name, "我、赵六");
  // Only session 7 was stored; the refused session 8 left no row.
  EXPECT_EQ(StoredSessions().size(), 1u);
  // Of the four calls so far only those for session 8 and the first successful one for session 7
  // asked the server. The unloaded list and the removed own uid are turned down before a request.
  EXPECT_EQ(script().Count("1007"), 2);
  ASSERT_TRUE(cache().GetOrLoadSessionForMessage(kOwnUid, 7, false, out, true));  // cached: no request
  EXPECT_EQ(out.operation_type, 1);
  // The own uid is taken out of the member list of the record handed back, since the caller said
  // it was removed. The refresh below brings it back from the server.
  EXPECT_EQ(out.muti_persion_session_uid_list, (std::vector<int>{2002}));
  EXPECT_EQ(script().Count("1007"), 2);
  ASSERT_TRUE(cache().GetOrLoadSessionForMessage(kOwnUid, 7, true, out, false));  // refresh asks again
  EXPECT_EQ(script().Count("1007"), 3);
  EXPECT_EQ(out.muti_persion_session_uid_list, (std::vector<int>{kOwnUid, 2002}));
}

// Session 10 has newest message 9, read up to 7 both locally and on the server, with 2 unread.
// Session 11 is read to its end at 4. That gives one session with something to report and one
// without. The script accepts every read report.
class ReadPositions : public SignedInClient {
 protected:
  void SetUp() override {
    SignedInClient::SetUp();
    LoadSessions();
    std::vector<uiadaptor::SessionData> list = {TwoMan(10, 2002, 9, 1700000000009LL),
                                                TwoMan(11, 2003, 4, 1700000000004LL)};
    list[0].unread_message_count = 2;
    list[0].last_read_message_id = 7;
    list[0].local_last_read_message_id = 7;
    list[1].last_read_message_id = list[1].local_last_read_message_id = 4;
    int64_t stamp = 0;
    ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
    auto newest = ServerMessage(10, 9, 8, 2002, 1);
    newest.two_man_session_id = 2002;
    // Each test has its own database, so this first write must really store the message and not
    // find it there.
    ASSERT_EQ(cache().StoreMessageData(kOwnUid, newest), util::CacheWriteResult::kStored);
    script().report_read = [](int, int, uiadaptor::ReportReadedMsgRsp& reply) {
      reply.m_rcode = 0;
      return 0;
    };
    NotificationLog::Clear();
  }
};

// The entries are pairs of session id and peer. A missing session id is looked up by the peer and
// written back into the list, in order, until one cannot be found. Entries before that point still
// take effect, although the call returns false.
TEST_F(ReadPositions, IgnoreUnreadedSessionsMovesTheLocalPositionAndReportsOnlyChanges) {
  std::vector<std::pair<int, int>> list = {{0, 2002}, {11, 0}, {0, 9999}, {0, 2003}};
  EXPECT_FALSE(threads().IgnoreUnreadedSessions(list));  // stops at the unknown peer
  EXPECT_EQ(list[0].first, 10);
  EXPECT_EQ(list[3].first, 0);  // later entries left
  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(10, s));
  EXPECT_EQ(s.unread_message_count, 0);
  // Only the local position moves, from 7 to 9. The server's stays at 7 until a report has been
  // accepted, and this gap is what later shows that a report is due.
  EXPECT_EQ(s.local_last_read_message_id, 9);
  EXPECT_EQ(s.last_read_message_id, 7);
  // Session 11: nothing unread and equal positions: neither written nor reported.
  ASSERT_EQ(NotificationLog::CountType(11005), 1);
  const auto& report = static_cast<uiadaptor::SessionDataNotification&>(*NotificationLog::All().front());
  ASSERT_EQ(report.session_list.size(), 1u);
  EXPECT_EQ(report.session_list[0].session_id, 10);
  EXPECT_EQ(report.session_list[0].unread_message_count, 0);
  // There is no draft, so the ordering time is that of the newest message.
  EXPECT_EQ(report.session_list[0].sort_time, 1700000000009LL);

  // Then the server learns of it, once.
  ASSERT_TRUE(cache().FindSessionById(10, s));
  // The local 9 is ahead of the server's 7, so a report goes out. After it both are 9 and the
  // second call returns false without asking.
  EXPECT_TRUE(threads().ReportSessionReadToLatest(kOwnUid, s));
  EXPECT_FALSE(threads().ReportSessionReadToLatest(kOwnUid, s));
  EXPECT_EQ(script().Details("1107"), (std::vector<std::string>{"10:9:0"}));
  for (const auto& row : StoredSessions()) {
    if (row.session_id == 10) {
      EXPECT_EQ(row.last_read_message_id, 9);
    }
  }
}

// The record passed in is a snapshot taken before the request. The test shows that after the
// answer only the server position is changed in the cached session, and that the rest of the
// snapshot is not written back.
TEST_F(ReadPositions, WhatChangesWhileAReportIsOnItsWayStays) {
  std::vector<std::pair<int, int>> list = {{10, 0}};
  ASSERT_TRUE(threads().IgnoreUnreadedSessions(list));
  // A message arrives while the server takes the report; a second read of
  // the session in that window finds the old server position and marks again.
  script().report_read = [this](int session_id, int, uiadaptor::ReportReadedMsgRsp& reply) {
    // This runs inside the request, after it was sent and before its answer is applied. The
    // overlap is therefore the same on every run and needs no second thread.
    uiadaptor::SessionData now;
    if (cache().FindSessionById(session_id, now)) {
      now.unread_message_count = 1;
      now.last_message_id = 10;
      now.local_last_read_message_id = 10;
      cache().UpdateSessionInCache(session_id, now);
    }
    reply.m_rcode = 0;
    return 0;
  };
  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(10, s));
  ASSERT_TRUE(threads().ReportSessionReadToLatest(kOwnUid, s));
  ASSERT_TRUE(cache().FindSessionById(10, s));
  // The position becomes the 9 that was reported, not the 10 that arrived meanwhile. The unread
  // message, the last id and the local position set during the request all stay.
  EXPECT_EQ(s.last_read_message_id, 9);
  EXPECT_EQ(s.unread_message_count, 1);
  EXPECT_EQ(s.last_message_id, 10);
  EXPECT_EQ(s.local_last_read_message_id, 10);
  // The server's position never moves back.
  script().report_read = [this](int session_id, int, uiadaptor::ReportReadedMsgRsp& reply) {
    // While position 10 is being reported, the cached server position jumps to 12. Applying the
    // answer must keep the larger of the two.
    uiadaptor::SessionData now;
    if (cache().FindSessionById(session_id, now)) {
      now.last_read_message_id = 12;
      now.local_last_read_message_id = 12;
      cache().UpdateSessionInCache(session_id, now);
    }
    reply.m_rcode = 0;
    return 0;
  };
  ASSERT_TRUE(threads().ReportSessionReadToLatest(kOwnUid, s));
  ASSERT_TRUE(cache().FindSessionById(10, s));
  EXPECT_EQ(s.last_read_message_id, 12);
}

TEST_F(ReadPositions, ActiveSessionsAndEnteringThem) {
  EXPECT_FALSE(threads().SetActiveTwoManSession(9999));
  // An unknown peer is refused before anything is posted to the thread.
  EXPECT_EQ(threads().PendingMessagePostCount(), 0u);
  EXPECT_TRUE(threads().SetActiveTwoManSession(2002));
  EXPECT_TRUE(cache().IfSessionIDInActiveSession(10));
  // This message has no session id set, so it can be matched to the active session 10 only by its
  // peer.
  uiadaptor::MsgData unsent_two_man;
  unsent_two_man.session_type = 1;
  unsent_two_man.two_man_session_id = 2002;
  EXPECT_TRUE(cache().IfMessageDataInActiveSession(unsent_two_man));
  unsent_two_man.two_man_session_id = 2003;
  EXPECT_FALSE(cache().IfMessageDataInActiveSession(unsent_two_man));
  // The message-post thread enters the session: one 1107 with the newest id.
  ASSERT_TRUE(script().WaitCount("1107", 1, Scaled(5000)));
  EXPECT_EQ(script().Details("1107"), (std::vector<std::string>{"10:9:0"}));
  // The request is recorded before its answer is applied, so seeing the 1107 does not mean that
  // the session reports are out. This has to be waited for separately.
  ASSERT_TRUE(NotificationLog::WaitType(11005, 2, Scaled(5000)));
  // The first removal finds session 10 active, the second finds nothing to remove.
  EXPECT_TRUE(cache().RemoveActiveSession(10));
  EXPECT_FALSE(cache().RemoveActiveSession(10));
}

TEST_F(ReadPositions, ReadStatesOfUnlistedSessions) {
  // Two states name session 10, and the first one is used, giving position 12 with 3 unread and
  // not 13 with 1. For session 11 the state says 2 while the cache is already at 4.
  std::vector<uiadaptor::SessionReadedData> states = {{10, 12, 3, 0}, {10, 13, 1, 0}, {11, 2, 0, 0}, {77, 5, 1, 0}};
  std::vector<uiadaptor::SessionData> sessions = {TwoMan(12, 2004, 1, 1)};
  EXPECT_TRUE(threads().ApplyReadStates(states, sessions));
  ASSERT_EQ(sessions.size(), 2u);  // one for session 10; 11 is read further here; 77 is unknown
  EXPECT_EQ(sessions[1].session_id, 10);
  EXPECT_EQ(sessions[1].unread_message_count, 3);
  EXPECT_EQ(sessions[1].last_read_message_id, 12);
  // The cached last message is 9, but a read position of 12 means that message 12 exists, so the
  // last id is raised to match.
  EXPECT_EQ(sessions[1].last_message_id, 12);
  // The local position is 0 and not the cached 7, so the added record does not carry it over and
  // leaves it to the later merge.
  EXPECT_EQ(sessions[1].local_last_read_message_id, 0);
}

TEST_F(ReadPositions, TheReportDropsStaleRecordsAlsoWithoutACallback) {
  // Built with the cache alone and no callback, to show that the list is filtered even when nobody
  // is told.
  bussiness::BackgroundThreadUtil bare(nullptr, nullptr, &cache(), nullptr);
  auto stale = TwoMan(10, 2002, 8, 1700000000008LL);
  auto equal = TwoMan(11, 2003, 4, 1700000000004LL);
  auto unknown = TwoMan(99, 2099, 1, 1);
  std::vector<uiadaptor::SessionData> list = {stale, equal, unknown};
  bare.SendSessionDataListUpdateMessageToUI(list);
  // The list is shortened in place. Session 10 goes because 8 is behind the cached 9, session 11
  // stays as equal, and 99 stays because the cache has nothing to compare it with.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].session_id, 11);
  EXPECT_EQ(list[1].session_id, 99);
  // With a draft newer than the message the ordering time is the draft's.
  auto drafted = TwoMan(11, 2003, 4, 1700000000004LL);
  // The draft is later than the message time of 1700000000004, and the later of the two becomes
  // the ordering time.
  drafted.drafts_time_stamp = 1800000000000LL;
  list = {drafted};
  threads().SendSessionDataListUpdateMessageToUI(list);
  ASSERT_EQ(NotificationLog::CountType(11005), 1);
  const auto& report = static_cast<uiadaptor::SessionDataNotification&>(*NotificationLog::All().back());
  EXPECT_EQ(report.session_list[0].sort_time, 1800000000000LL);
}

// The session refresh of the message-post thread after a sign-in.
class SessionRefresh : public SignedInClient {
 protected:
  void SetUp() override {
    SignedInClient::SetUp();
    // The newest time in this list is that of session 20, and it is the value a successful refresh
    // must save as the stamp.
    script().latest_sessions = [this](int64_t, uiadaptor::GetLatestSessionMsgRsp& reply) {
      reply.m_rcode = 0;
      reply.m_session_msg_list = {TwoMan(20, 2002, 3, 1700000000003LL), Group(21, {kOwnUid, 2002, 2003}, 2, 1700000000002LL)};
      for (auto& s : reply.m_session_msg_list) s.unread_message_count = 1;
      return 0;
    };
    script().short_users = [](const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& reply) {
      reply.m_rcode = 0;
      for (int uid : uids) reply.user_list.push_back({uid, "U" + std::to_string(uid), "", 0});
      return 0;
    };
    // Pages run from the first id asked for down to 1 and stop at the count. Each message names
    // the one before it, so for session 20 the chain 3, 2, 1 ends with 0 as its predecessor and
    // leaves no gap to fetch.
    script().message_page = [this](int session_id, int first, int count, uiadaptor::GetSessionMsgListRsp& reply) {
      // Returning a transport code leaves the reply unfilled, as if the connection had failed.
      if (fail_pages_) return -991;
      reply.m_rcode = 0;
      for (int id = first; id >= 1 && static_cast<int>(reply.m_msg_list.size()) < count; --id) {
        reply.m_msg_list.push_back(ServerMessage(session_id, id, id - 1, 2002, session_id == 20 ? 1 : 2));
      }
      return 0;
    };
    // Only user 2002 is left without a name, so a refresh has exactly one name to ask for.
    Names({{2003, "王五"}, {kOwnUid, "我"}});
    NotificationLog::Clear();
  }
  void Refresh() {
    // The count is taken before posting. Taken afterwards it could already include this refresh,
    // and the wait would run into its time limit.
    const int before = script().Count("1103");
    threads().PostSessionUpdateRequest();
    ASSERT_TRUE(script().WaitCount("1103", before + 1, Scaled(5000)));
    // One thread handles the posts in order: once the second marker behind
    // the refresh was taken, the refresh and the first marker are done.
    threads().PostMessageRequest(std::make_shared<uiadaptor::UpdateSessionUnreadedMsgRequest>());
    threads().PostMessageRequest(std::make_shared<uiadaptor::UpdateSessionUnreadedMsgRequest>());
    const int64_t limit = SteadyMillis() + Scaled(10000);
    // The queue is polled with a time limit, and the check after the loop tells an emptied queue
    // from one that ran out of time.
    while (threads().PendingMessagePostCount() > 0 && SteadyMillis() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(threads().PendingMessagePostCount(), 0u);
  }
  bool fail_pages_ = false;
};

TEST_F(SessionRefresh, AFreshSignInFetchesNamesPagesAndSavesTheStamp) {
  Refresh();
  // A fresh sign-in has no stamp yet, so the list is asked for from 0.
  EXPECT_EQ(script().Details("1103"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(script().Details("19"), (std::vector<std::string>{"2002"}));  // 2003 has a name
  // Each session needs one page. Only the number is checked, which leaves the order of the two
  // open.
  const auto pages = script().Details("1105");
  EXPECT_EQ(pages.size(), 2u);
  EXPECT_EQ(NotificationLog::CountType(11005), 2);
  EXPECT_EQ(cache().GetCurrentLogonUser().last_get_session_list_time_stamp, 1700000000003LL);
  EXPECT_EQ(StoredSessions().size(), 2u);
  EXPECT_EQ(StoredMessages(20, 2002).size(), 3u);

  // Stored sessions read further locally are told first; the stored stamp is asked.
  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(21, s));
  // The local position moves to 2 while the server's stays behind. The change goes into both the
  // cache and the store, since the refresh starts from the stored sessions.
  s.local_last_read_message_id = 2;
  cache().UpdateSessionInCache(21, s);
  s.operation_type = 1;
  ASSERT_EQ(store().UpdateSessionCache(kOwnUid, {s}), util::CacheWriteResult::kStored);
  script().report_read = [](int, int, uiadaptor::ReportReadedMsgRsp& reply) {
    reply.m_rcode = 0;
    return 0;
  };
  Refresh();
  EXPECT_EQ(script().Details("1103").back(), "1700000000003");
  // Only session 21 has a local position ahead of the server's, so it alone is reported, read up
  // to message 2.
  EXPECT_EQ(script().Details("1107"), (std::vector<std::string>{"21:2:0"}));
  EXPECT_EQ(script().Count("1105"), 2);  // the pages are stored now
}

// If the stamp were saved after a failed page, the next refresh would ask only for later changes
// and the missing messages would not be fetched. The second refresh therefore has to ask from 0
// again and may save the stamp only once its pages arrive.
TEST_F(SessionRefresh, AFailedPageKeepsTheOldStamp) {
  fail_pages_ = true;
  Refresh();
  EXPECT_EQ(cache().GetCurrentLogonUser().last_get_session_list_time_stamp, 0);
  EXPECT_GE(script().Count("1105"), 2);
  fail_pages_ = false;
  Refresh();
  EXPECT_EQ(script().Details("1103").back(), "0");
  EXPECT_EQ(cache().GetCurrentLogonUser().last_get_session_list_time_stamp, 1700000000003LL);
}

}  // namespace

namespace {

using namespace testing_support;

// The adaptor's session operations prepare what the UI shows.
using AdaptorSessions = ReadPositions;

// The adaptor adds what the UI shows to the stored rows: a generated name, the summary text and
// the ordering time.
TEST_F(AdaptorSessions, StoredSessionsComeWithSummariesNamesAndOrderingTimes) {
  Names({{2002, "赵六"}});
  uiadaptor::SessionData drafted;
  // The draft time is written straight to the store, so finding it in the result shows that the
  // list was read from there.
  ASSERT_TRUE(cache().FindSessionById(11, drafted));
  drafted.drafts_time_stamp = 1800000000000LL;
  drafted.operation_type = 1;
  ASSERT_EQ(store().UpdateSessionCache(kOwnUid, {drafted}), util::CacheWriteResult::kStored);
  std::vector<uiadaptor::SessionData> list;
  ASSERT_TRUE(client_.adaptor->GetLatestSessionsFromDB(kOwnUid, list));
  ASSERT_EQ(list.size(), 2u);
  std::map<int, uiadaptor::SessionData> by_id;
  for (const auto& s : list) by_id[s.session_id] = s;
  EXPECT_EQ(by_id[10].name, "赵六");
  // Session 10 has no name of its own, so the peer's name is used and marked as generated.
  EXPECT_TRUE(by_id[10].name_is_generated);
  EXPECT_EQ(by_id[10].latest_message_text, "hi");
  EXPECT_EQ(by_id[10].sort_time, 1700000000009LL);
  EXPECT_EQ(by_id[11].sort_time, 1800000000000LL);

  uiadaptor::SessionData one;
  // Session id 0 names no session and is refused.
  EXPECT_FALSE(client_.adaptor->GetSessionInfoFromDB(0, one));
  ASSERT_TRUE(client_.adaptor->GetSessionInfoFromDB(10, one));
  EXPECT_EQ(one.name, "赵六");
}

// Unlike the thread's own call, the adaptor's also posts the entering of the session, so the
// server hears of the reading without a further step.
TEST_F(AdaptorSessions, ReadingASessionPostsItsEnteringOnce) {
  EXPECT_FALSE(client_.adaptor->SetActiveTwoManSession(9999));
  EXPECT_FALSE(client_.adaptor->RemoveActiveTwoManSession(9999));
  std::vector<std::pair<int, int>> list = {{0, 2002}};
  ASSERT_TRUE(client_.adaptor->IgnoreUnreadedSessions(list));
  EXPECT_EQ(list[0].first, 10);
  ASSERT_TRUE(script().WaitCount("1107", 1, Scaled(5000)));
  // A marker behind a posted entering shows when the post thread is done with
  // it (the report's answer is applied after the request was seen).
  auto drain = [&] {
    // Posts are handled in order by one thread. When the marker has been taken from the queue,
    // everything posted before it is finished, including the change made after the server's
    // answer.
    threads().PostMessageRequest(std::make_shared<uiadaptor::UpdateSessionUnreadedMsgRequest>());
    const int64_t limit = SteadyMillis() + Scaled(10000);
    while (threads().PendingMessagePostCount() > 0 && SteadyMillis() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // Without this wait the second reading could still find the old server position 7 and send the
  // same report again.
  drain();
  std::vector<std::pair<int, int>> again = {{10, 0}};
  ASSERT_TRUE(client_.adaptor->IgnoreUnreadedSessions(again));
  // The second entering finds nothing to tell.
  drain();
  // Two readings were posted but only one request went out, because the second found the local and
  // server positions equal at 9.
  EXPECT_EQ(script().Details("1107"), (std::vector<std::string>{"10:9:0"}));
  EXPECT_TRUE(client_.adaptor->SetActiveTwoManSession(2002));
  EXPECT_TRUE(client_.adaptor->RemoveActiveTwoManSession(2002));
  // The session was made active and released through its peer, and session 10 must no longer count
  // as active.
  EXPECT_FALSE(cache().IfSessionIDInActiveSession(10));
}

}  // namespace

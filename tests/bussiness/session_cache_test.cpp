// The session cache: the peer rule, the merges of lists from the store and
// the server (what wins, what survives, what is skipped), a failing session
// write, and a differential run against a small model.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>

#include "session_fixture.h"

namespace {

using namespace testing_support;

// Merges hand-built session lists and single messages into the cache and reads the outcome back
// from three places: the cache itself, its index from peer to session, and the session table. The
// merge call edits the list it is given, so the tests also read the verdict on each record from
// what is left in that list and from its operation type. The merge tests load the stored list
// first, because the cache must count as loaded. The last test repeats the merge, message and
// removal rules in a small model and compares both sides after each random step.
TEST(SessionPeer, TheFirstOtherMemberOrTheOwnUid) {
  // A first other member that is not positive is not replaced by a later one: {0, 77} gives 0, not
  // 77. The own uid is the fallback when it is listed and no positive other member was found, so
  // {1234} and {1234, 0} both give 1234, while {} and {-5} give 0.
  struct Case {
    std::vector<int> members;
    int peer;
  } cases[] = {
      {{}, 0}, {{1234}, 1234}, {{1234, 77}, 77}, {{0, 77}, 0}, {{1234, 0}, 1234}, {{77, 1234}, 77}, {{-5}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bussiness::CacheRoutines::GetPeerUidOfTwoManSession(1234, c.members), c.peer)
        << ::testing::PrintToString(c.members);
  }
}

using SessionMerge = SignedInClient;

// Two merges run against the same cache. The first fills it with sessions 10 to 13, the second
// plays the server, with one record for each way the comparison can go. A higher last message id
// wins, and for equal ids the record that is not earlier wins.
TEST_F(SessionMerge, TheServerRecordWinsByIdThenTimeAndKeepsWhatThisMachineKnowsBetter) {
  LoadSessions();
  // The cached side: read further here (unread 0, local read 40), a draft in 11.
  std::vector<uiadaptor::SessionData> first = {TwoMan(10, 2002, 40, 1000), TwoMan(11, 2003, 50, 2000),
                                               TwoMan(12, 2004, 60, 3000), TwoMan(13, 2005, 70, 4000)};
  // Session 10 is read up to its newest message 40. The server record below claims position 30
  // with 5 unread, which must lose although the record itself is taken.
  first[0].local_last_read_message_id = 40;
  first[0].last_read_message_id = 40;
  first[1].draft_content_text = "draft";
  first[1].drafts_time_stamp = 2500;
  // The stamp starts at a value no merge would give, so a call that leaves it untouched fails the
  // check.
  int64_t stamp = -1;
  ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, first, stamp));
  EXPECT_EQ(stamp, 4000);
  // Operation type 0 marks a session the cache did not have before; 1 marks one it already knew.
  for (const auto& s : first) EXPECT_EQ(s.operation_type, 0);

  struct Case {
    const char* what;
    uiadaptor::SessionData server;
    bool taken;
  };
  std::vector<Case> cases;
  {
    auto s = TwoMan(10, 2002, 40, 1000);  // equal id and time, server read less: cached count and position stay
    s.unread_message_count = 5;
    s.last_read_message_id = 30;
    cases.push_back({"equal", s, true});
    auto d = TwoMan(11, 2003, 51, 2100);  // higher id: taken, the draft survives
    cases.push_back({"draft", d, true});
    cases.push_back({"older", TwoMan(12, 2004, 59, 9000), false});  // lower id: not stored, its time counts
    // The message id is equal, so the time decides: 3999 is before the cached 4000 and the record
    // is refused.
    cases.push_back({"earlier", TwoMan(13, 2005, 70, 3999), false});
    cases.push_back({"new", TwoMan(14, 2006, 1, 100), true});
  }
  std::vector<uiadaptor::SessionData> server;
  for (const auto& c : cases) server.push_back(c.server);
  ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, server, stamp));
  // The stamp is the newest time of the whole list, refused records included. Session 12 is
  // refused for its lower id, yet its 9000 beats the 2100 of session 11, the latest among the
  // records taken.
  EXPECT_EQ(stamp, 9000);
  std::map<int, int> operations;
  // Refused records were removed from the list, so being present here means being taken. The
  // counting comes before the indexed reads further down, because operator[] would insert a
  // missing session.
  for (const auto& s : server) operations[s.session_id] = s.operation_type;
  for (const auto& c : cases) {
    EXPECT_EQ(operations.count(c.server.session_id) == 1, c.taken) << c.what;
  }
  EXPECT_EQ(operations[10], 1);
  EXPECT_EQ(operations[14], 0);

  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(10, s));
  // At equal ids the side that has read further keeps its count: position 40 here beats the
  // server's 30, so its 5 unread are dropped.
  EXPECT_EQ(s.unread_message_count, 0);
  EXPECT_EQ(s.last_read_message_id, 40);
  ASSERT_TRUE(cache().FindSessionById(11, s));
  EXPECT_EQ(s.last_message_id, 51);
  EXPECT_EQ(s.draft_content_text, "draft");
  ASSERT_TRUE(cache().FindSessionById(12, s));
  EXPECT_EQ(s.last_message_id, 60);
  int found = 0;
  // A session that came in by the merge must also be reachable through its peer, not only by its
  // id.
  ASSERT_TRUE(cache().FindTwoManSessionIdByUid(2006, found));
  EXPECT_EQ(found, 14);

  std::map<int, uiadaptor::SessionData> rows;
  for (const auto& row : StoredSessions()) rows[row.session_id] = row;
  // Four rows from the first merge and one for session 14. The row of session 10 holds position
  // 40, which shows that the merged record is written and not the server's own.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[11].draft_content_text, "draft");
  EXPECT_EQ(rows[12].last_message_id, 60);
  EXPECT_EQ(rows[10].last_read_message_id, 40);
}

// The mirror image of session 10 above: the cache stands at position 37 with 3 unread, and the
// server, with the same message id and time, has read to 40. Its position is the further one, so
// its count of 0 replaces the 3.
TEST_F(SessionMerge, TheServerReadFurtherWinsTheCount) {
  LoadSessions();
  std::vector<uiadaptor::SessionData> list = {TwoMan(10, 2002, 40, 1000)};
  list[0].unread_message_count = 3;
  list[0].last_read_message_id = 37;
  int64_t stamp = 0;
  ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
  list = {TwoMan(10, 2002, 40, 1000)};
  list[0].last_read_message_id = 40;
  ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(10, s));
  EXPECT_EQ(s.unread_message_count, 0);
  EXPECT_EQ(s.last_read_message_id, 40);
}

TEST_F(SessionMerge, EmptyListsAndPeerlessRecords) {
  LoadSessions();
  std::vector<uiadaptor::SessionData> empty;
  int64_t stamp = 5;
  EXPECT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, empty, stamp));
  // An empty list is a success and resets the stamp from 5 to 0.
  EXPECT_EQ(stamp, 0);
  uiadaptor::GetLatestSessionMsgRsp reply;
  // With a default-built reply and no list answer scripted the call fails, unlike the empty list
  // above.
  EXPECT_FALSE(cache().RefreshLatestSessionsFromNet(kOwnUid, reply, stamp));

  // A two-man record without a peer is skipped; the walk goes on past it.
  auto peerless = TwoMan(20, 0, 5, 99999);
  // The member list has to be emptied by hand. TwoMan would leave {1001, 0}, for which the peer
  // rule falls back to the own uid, and the record would count as having a peer.
  peerless.muti_persion_session_uid_list = {};
  std::vector<uiadaptor::SessionData> list = {TwoMan(19, 2002, 1, 500), peerless, Group(21, {kOwnUid, 2002}, 2, 700)};
  ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
  // A peerless record does not count for the stamp, so its 99999 is ignored. This differs from a
  // record refused for its age, whose time does count.
  EXPECT_EQ(stamp, 700);
  EXPECT_EQ(list.size(), 2u);
  uiadaptor::SessionData s;
  EXPECT_FALSE(cache().FindSessionById(20, s));
  EXPECT_TRUE(cache().FindSessionById(21, s));
  EXPECT_EQ(StoredSessions().size(), 2u);

  // The same from the store: the peerless row is left out of the cache and of the list.
  list = {TwoMan(30, 2009, 1, 1), peerless};
  // Writing through the store goes round the merge, which is how a peerless row gets into the
  // table at all.
  list[0].operation_type = list[1].operation_type = 0;
  ASSERT_EQ(store().UpdateSessionCache(kOwnUid, list), util::CacheWriteResult::kStored);
  std::vector<uiadaptor::SessionData> loaded;
  ASSERT_TRUE(cache().GetLatestSessionsFromDB(kOwnUid, loaded));
  for (const auto& row : loaded) EXPECT_NE(row.session_id, 20);
  EXPECT_TRUE(cache().FindSessionById(30, s));
}

TEST_F(SessionMerge, AFailingSessionWriteKeepsTheStampAtZeroAndTheCacheMerged) {
  LoadSessions();
  {
    // The trigger is created over a separate connection. It becomes part of the database file, so
    // the client's own writes run into it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store().GetUserDatabasePath().c_str(), &db), SQLITE_OK);
    // Inserts into the session table now fail, while reading it and writing other tables still
    // work.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON [session] BEGIN SELECT RAISE(FAIL, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::vector<uiadaptor::SessionData> list = {TwoMan(10, 2002, 4, 1234)};
  int64_t stamp = -1;
  EXPECT_FALSE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
  // The stamp falls to 0 instead of 1234, so a caller cannot take the list as stored up to that
  // time.
  EXPECT_EQ(stamp, 0);
  uiadaptor::SessionData s;
  // The cache is not rolled back with the table, so after a failed write it holds a session that
  // the table lacks.
  EXPECT_TRUE(cache().FindSessionById(10, s));
}

// The cases run in order on one session, and each starts from what the one before left. The unread
// count goes 0, 1, 1, 1, 1, 2, 0 and the last message id goes 5, 6, 7, 7, 7, 3, 8.
TEST_F(SessionMerge, MessagesMoveTheirSessionsOn) {
  LoadSessions();
  std::vector<uiadaptor::SessionData> list = {Group(10, {kOwnUid, 2002}, 5, 1700000000005LL)};
  int64_t stamp = 0;
  ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
  struct Case {
    const char* what;
    uiadaptor::MsgData message;
    bool read, force, applied;
    int unread, last_id;
  };
  // A message of one's own moves the last id on but adds nothing to the unread count.
  auto own = ServerMessage(10, 7, 6, kOwnUid);
  auto unsent = ServerMessage(10, 7, 6);
  // This one has the same id as the own message and comes from another user. With the sequence set
  // it is applied, but must not be counted as a further unread message.
  unsent.msg_unsent_seq = 1;
  unsent.pre_msg_unsent_seq = 1;
  // Its time is earlier than the session's, so it is refused unless forced. When forced, the last
  // message id goes back from 7 to 3.
  auto old = ServerMessage(10, 3, 2);
  const Case cases[] = {
      {"other", ServerMessage(10, 6, 5), false, false, true, 1, 6},
      {"own", own, false, false, true, 1, 7},
      {"unsent", unsent, false, false, true, 1, 7},
      {"older", old, false, false, false, 1, 7},
      {"forced", old, false, true, true, 2, 3},
      {"active", ServerMessage(10, 8, 7), true, false, true, 0, 8},
  };
  for (const Case& c : cases) {
    uiadaptor::MsgData m = c.message;
    uiadaptor::SessionData out;
    EXPECT_EQ(cache().UpdateSessionByMessageData(kOwnUid, m, out, c.read, false, c.force), c.applied) << c.what;
    uiadaptor::SessionData s;
    ASSERT_TRUE(cache().FindSessionById(10, s));
    EXPECT_EQ(s.unread_message_count, c.unread) << c.what;
    EXPECT_EQ(s.last_message_id, c.last_id) << c.what;
  }
  uiadaptor::SessionData s;
  ASSERT_TRUE(cache().FindSessionById(10, s));
  // A message applied as read moves both positions to its id, the local one and the server's.
  EXPECT_EQ(s.local_last_read_message_id, 8);
  EXPECT_EQ(s.last_read_message_id, 8);
  // The session row follows although these calls did not ask for the message itself to be stored.
  EXPECT_EQ(StoredSessions().front().last_message_id, 8);

  // With the store flag: nothing new (already stored) leaves the session alone.
  auto pushed = ServerMessage(10, 9, 8);
  uiadaptor::SessionData out;
  EXPECT_TRUE(cache().UpdateSessionByMessageData(kOwnUid, pushed, out, false, true, false));
  pushed = ServerMessage(10, 9, 8);
  // Force does not help a message that is already stored. If it did, the unread count would be 2
  // instead of 1.
  EXPECT_FALSE(cache().UpdateSessionByMessageData(kOwnUid, pushed, out, false, true, true));
  ASSERT_TRUE(cache().FindSessionById(10, s));
  EXPECT_EQ(s.unread_message_count, 1);
}

// Random merges, message applications and removals against a model of the
// cache's rules; cache, two-man index and session table are compared.
TEST_F(SessionMerge, DifferentialAgainstAModel) {
  LoadSessions();
  struct Model {
    int last_id = 0;
    int64_t time = 0;
    int peer = 0;
  };
  // One map mirrors the cache and is checked after each step, the other mirrors the session table
  // and is checked at the end.
  std::map<int, Model> model;
  std::map<int, Model> table;
  // The fixed seed makes a failure repeatable. The plain remainders below matter too, since the
  // standard distributions may give other numbers with another library.
  std::mt19937 random(7);
  for (int step = 0; step < 300; ++step) {
    // Values 0 to 5 merge a list, 6 to 8 apply a message and 9 removes a session.
    const int op = static_cast<int>(random() % 10);
    const int id = 1 + static_cast<int>(random() % 12);
    // Session 4 has peer 3004 and so on. If two sessions shared a peer, the index could name only
    // one of them and could not be compared session by session.
    const int peer = 3000 + id;  // one peer per session
    if (op < 6) {
      std::vector<uiadaptor::SessionData> list;
      const int n = 1 + static_cast<int>(random() % 3);
      std::map<int, Model> expected = model;
      std::map<int, Model> written;
      for (int i = 0; i < n; ++i) {
        const int sid = 1 + static_cast<int>(random() % 12);
        // A session drawn twice is left out, so a list may be shorter than n but is never empty.
        // Without this the expected result would depend on the order inside one list.
        if (std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.session_id == sid; })) continue;
        auto s = TwoMan(sid, 3000 + sid, static_cast<int>(random() % 20), static_cast<int64_t>(random() % 50));
        auto it = expected.find(sid);
        // With (10, 30) cached as id and time, (11, 0) and (10, 30) are taken, while (10, 29) and
        // (9, 49) are refused.
        const bool taken = it == expected.end() || s.last_message_id > it->second.last_id ||
                           (s.last_message_id == it->second.last_id &&
                            s.latest_message_date_time >= it->second.time);
        if (taken) {
          expected[sid] = {s.last_message_id, s.latest_message_date_time, 3000 + sid};
          written[sid] = expected[sid];
        }
        list.push_back(s);
      }
      int64_t stamp = 0;
      ASSERT_TRUE(cache().RefreshLatestSessionsCacheAndStoreToDB(kOwnUid, list, stamp));
      model = expected;
      for (const auto& [sid, m] : written) table[sid] = m;
    } else if (op < 9) {
      auto it = model.find(id);
      uiadaptor::MsgData message = ServerMessage(id, static_cast<int>(random() % 30), 0, peer, 1);
      // This replaces the builder's time of about 1.7 trillion, which would beat every merged
      // record. Times from 0 to 59 give both outcomes against merge times from 0 to 49.
      message.msg_update_time = static_cast<int64_t>(random() % 60);
      uiadaptor::SessionData out;
      const bool applied = cache().UpdateSessionByMessageData(kOwnUid, message, out, false, false, false);
      // A message is judged by its time alone, unlike a merged record. With id 20 and time 30
      // cached, message 5 of time 30 is applied and the last id drops to 5.
      const bool expected = it != model.end() && it->second.time <= message.msg_update_time;
      ASSERT_EQ(applied, expected) << step;
      if (applied) {
        it->second.last_id = message.msg_id;
        it->second.time = message.msg_update_time;
        table[id] = it->second;
      }
    } else {
      // Cache and store are cleared by separate calls. The drawn session may not exist, and
      // removing it must succeed all the same.
      cache().RemoveSessionFromCache(id);
      ASSERT_TRUE(store().RemoveSessionAndMessageCache(kOwnUid, id, peer));
      model.erase(id);
      table.erase(id);
    }
    for (int sid = 1; sid <= 12; ++sid) {
      uiadaptor::SessionData s;
      const bool cached = cache().FindSessionById(sid, s);
      ASSERT_EQ(cached, model.count(sid) == 1) << step << " " << sid;
      int indexed = 0;
      // The peer index must know a session exactly when the cache does, so one left behind by a
      // removal shows up here.
      ASSERT_EQ(cache().FindTwoManSessionIdByUid(3000 + sid, indexed), cached) << step;
      if (!cached) continue;
      EXPECT_EQ(indexed, sid);
      EXPECT_EQ(s.last_message_id, model[sid].last_id) << step;
      EXPECT_EQ(s.latest_message_date_time, model[sid].time) << step;
    }
  }
  std::map<int, uiadaptor::SessionData> rows;
  for (const auto& row : StoredSessions()) rows[row.session_id] = row;
  ASSERT_EQ(rows.size(), table.size());
  for (const auto& [sid, m] : table) {
    EXPECT_EQ(rows[sid].last_message_id, m.last_id) << sid;
    // TwoMan never sets this field, so the peer in the row was worked out from the member list on
    // the way to the table.
    EXPECT_EQ(rows[sid].two_man_session_id, m.peer) << sid;
  }
}

}  // namespace

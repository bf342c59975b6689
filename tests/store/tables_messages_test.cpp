// Sessions, messages and file locations in the user database: the history
// pages and their query plans, the key moves of the message writer, the
// conversions of the readers, and the removal of a session.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "common/time_text.h"
#include "records/message_content_codec.h"
#include "store/database_util.h"
#include "store/detail/query_text.h"
#include "store_test_support.h"

namespace store_test {
namespace {

// Also the sender of the one message the tests treat as the user's own; Message uses 900 as the
// sender otherwise.
constexpr int kUid = 500;
using Key = std::pair<int, int>;  // (msg_id, unsent_msg_seq)

// Builds an insert whose earlier key equals its own key. A test that moves a message changes the
// pre_ fields afterwards to name the row as it is stored now.
uiadaptor::MsgData Message(int session_id, int two_man, int msg_id, int seq, const std::string& body = "hi") {
  uiadaptor::MsgData m;
  m.session_id = session_id;
  m.two_man_session_id = two_man;
  m.session_type = session_id == 13 ? 2 : 1;
  m.msg_type = 1;
  m.msg_id = m.pre_msg_id = msg_id;
  m.msg_unsent_seq = m.pre_msg_unsent_seq = seq;
  m.msg_from_uid = 900;
  m.msg_body = body;
  // The time follows the id, so message 300 has 1700000000300 and a read-back can be checked
  // exactly.
  m.msg_update_time = 1700000000000 + msg_id;
  // A positive sequence marks a pending message and gets status 1; sequence 0 and the negative one
  // get 6.
  m.sending_status = seq > 0 ? 1 : 6;
  m.operation_type = util::OPERATION_TYPE_INSERT;
  return m;
}

// Opens a fresh store and user database for each test. Writes go through db_, while Rows looks at
// the same file through the sqlite3 tool, so a test can tell what is stored from what the readers
// return.
class TablesTest : public StoreTest {
 public:
  // Public because SeedHistory, a free function, calls it. A failed ASSERT leaves only this
  // method, not the calling test.
  void Store(const std::vector<uiadaptor::MsgData>& list) {
    ASSERT_EQ(db_->UpdateMessageCache(kUid, list), util::CacheWriteResult::kStored);
  }

 protected:
  void SetUp() override {
    // Must come first, since it creates the base_ folder that OpenStore uses.
    StoreTest::SetUp();
    db_ = OpenStore();
    ASSERT_TRUE(db_->OpenUserDatabase(kUid));
  }
  std::string UserDb() const { return db_->GetUserDatabasePath(); }
  std::string Rows(const std::string& sql) { return Sqlite(UserDb(), sql); }
  // Reduces a page to its keys in the order returned, so one comparison covers content, order and
  // length.
  std::vector<Key> Page(int session_id, int two_man, int msg_id, int seq, int count, bool forward) {
    std::vector<uiadaptor::MsgData> page;
    EXPECT_TRUE(db_->GetMessageDataCache(kUid, session_id, two_man, msg_id, seq, count, forward, &page));
    std::vector<Key> keys;
    for (const auto& m : page) keys.emplace_back(m.msg_id, m.msg_unsent_seq);
    return keys;
  }
  std::shared_ptr<util::DatabaseUtil> db_;
};

// Session 12 (peer 77) with pending messages after 101 and 103, one row with
// a negative sequence, and three messages kept under session id 0 before the
// server created the session; beside it session 13 and another peer's
// pending messages, which no page of session 12 may show.
void SeedHistory(TablesTest* t) {
  // The list holds 8 + 3 + 2 + 2 = 15 rows, a number the removal test relies on.
  std::vector<uiadaptor::MsgData> list;
  for (const Key& k : std::vector<Key>{{100, 0}, {101, 0}, {101, 1}, {101, 2}, {102, -1}, {102, 0}, {103, 0}, {103, 1}}) {
    list.push_back(Message(12, 77, k.first, k.second));
  }
  // These belong to the history of 12 only through peer 77: a page asked for with both ids
  // includes them, one asked for with session id 12 alone does not.
  for (int seq = 1; seq <= 3; ++seq) list.push_back(Message(0, 77, 0, seq));
  // Uses message id 101 again, so a query that matched the message id without the session would
  // show a foreign row.
  list.push_back(Message(13, 0, 101, 0));
  list.push_back(Message(13, 0, 104, 0));
  list.push_back(Message(0, 78, 0, 1));
  list.push_back(Message(0, 78, 0, 2));
  t->Store(list);
}

struct PageCase {
  const char* what;
  int session_id, two_man, msg_id, seq, count;
  bool forward;
  std::vector<Key> want;
};

TEST_F(TablesTest, HistoryPagesAroundAReferenceNewestFirstWithPendingMessages) {
  SeedHistory(this);
  // Keys sort by message id, then sequence, so (102, -1) comes before (102, 0) and messages with
  // id 0 are the oldest. The reference itself belongs to the page. A newer page takes the keys
  // next to the reference and then turns them round: from (101, 0) with count 3 it collects (101,
  // 0), (101, 1), (101, 2) and returns them newest first. Key (0, 0) means no reference, so an
  // older page starts at the newest message and a newer page at the oldest.
  const PageCase cases[] = {
      {"first page", 12, 77, 0, 0, 4, false, {{103, 1}, {103, 0}, {102, 0}, {102, -1}}},
      {"older page from a server message", 12, 77, 102, 0, 3, false, {{102, 0}, {101, 2}, {101, 1}}},
      {"older page from a pending message", 12, 77, 101, 2, 10, false,
       {{101, 2}, {101, 1}, {101, 0}, {100, 0}, {0, 3}, {0, 2}, {0, 1}}},
      {"newer page from a server message", 12, 77, 101, 0, 3, true, {{101, 2}, {101, 1}, {101, 0}}},
      {"newer page from a pending message", 12, 77, 101, 1, 10, true,
       {{103, 1}, {103, 0}, {102, 0}, {102, -1}, {101, 2}, {101, 1}}},
      {"newer page of one message", 12, 77, 103, 1, 5, true, {{103, 1}}},
      {"newer page without reference", 12, 77, 0, 0, 2, true, {{0, 2}, {0, 1}}},
      {"unacknowledged local message", 0, 77, 0, 3, 20, false, {{0, 3}, {0, 2}, {0, 1}}},
      {"session id alone", 12, 0, 0, 0, 20, false,
       {{103, 1}, {103, 0}, {102, 0}, {102, -1}, {101, 2}, {101, 1}, {101, 0}, {100, 0}}},
      {"negative sequence: no reference", 12, 0, 101, -1, 2, false, {{103, 1}, {103, 0}}},
      {"another session", 13, 0, 0, 0, 20, false, {{104, 0}, {101, 0}}},
      {"another peer", 0, 78, 0, 0, 20, false, {{0, 2}, {0, 1}}},
      {"nothing older", 12, 77, 0, 1, 20, false, {{0, 1}}},
      {"count 0", 12, 77, 0, 0, 0, false, {}},
      {"negative count", 12, 77, 0, 0, -1, false, {}},
  };
  for (const PageCase& c : cases) {
    // The label is printed on failure, and the loop goes on to the remaining cases.
    EXPECT_EQ(Page(c.session_id, c.two_man, c.msg_id, c.seq, c.count, c.forward), c.want) << c.what;
  }

  // A page is appended to what the caller holds, which keeps its order.
  std::vector<uiadaptor::MsgData> list = {Message(1, 1, 7, 0), Message(1, 1, 8, 0)};
  // Forward from (101, 0) with count 2 picks (101, 0) and (101, 1), reversed to newest first. Only
  // the new part is reversed; messages 7 and 8 keep their places.
  ASSERT_TRUE(db_->GetMessageDataCache(kUid, 12, 77, 101, 0, 2, true, &list));
  // Stops the test before the fixed indexes below could run past the end.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].msg_id, 7);
  EXPECT_EQ(list[1].msg_id, 8);
  EXPECT_EQ(Key(list[2].msg_id, list[2].msg_unsent_seq), Key(101, 1));
  EXPECT_EQ(Key(list[3].msg_id, list[3].msg_unsent_seq), Key(101, 0));
}

TEST_F(TablesTest, PageAndLookUpQueriesReadTheKeyIndexesInOrder) {
  SeedHistory(this);
  std::vector<std::string> queries;
  // Two directions, three ways to name a session and four references give 24 page queries; the
  // look-ups below add 6. Each form may build different SQL, so each plan is checked.
  for (const bool forward : {false, true}) {
    for (const Key& ids : std::vector<Key>{{12, 77}, {12, 0}, {0, 77}}) {
      // Covers no reference, a server message, a pending message and a negative sequence, which
      // pages treat like no reference.
      for (const Key& key : std::vector<Key>{{0, 0}, {102, 0}, {101, 2}, {101, -1}}) {
        queries.push_back(util::detail::BuildMessagePageSql(ids.first, ids.second, key.first, key.second, 20, forward));
      }
    }
  }
  for (const Key& key : std::vector<Key>{{0, 0}, {101, 2}}) {
    for (const Key& ids : std::vector<Key>{{12, 77}, {12, 0}, {0, 77}}) {
      queries.push_back(util::detail::BuildMessageLookupSql(ids.first, ids.second, key.first, key.second));
    }
  }
  for (const std::string& sql : queries) {
    const std::string plan = Rows("EXPLAIN QUERY PLAN " + sql);
    // SQLite names a temporary B-tree when it has to sort rows itself; its absence means the index
    // already delivers them in page order.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
    // SCAN means walking through all rows, where SEARCH jumps to a key range. With a scan, a page
    // would get slower as the history grows.
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
    EXPECT_NE(plan.find("_key_index"), std::string::npos) << sql << "\n" << plan;
  }
}

TEST_F(TablesTest, UpdateMovesAMessageToItsServerKeyAndItsSession) {
  // Two pending messages with the same key, to two peers whose sessions the
  // server has not created yet.
  Store({Message(0, 77, 0, 3, "to 77"), Message(0, 78, 0, 3, "to 78"), Message(12, 77, 811, 0)});

  // The server accepted the one to 77: it gets id 812 and the session id 12.
  auto sent = Message(12, 77, 812, 0, "to 77");
  // The earlier key (0, 3) names the stored row while msg_id 812 is the key it moves to. The
  // message to 78 has the same earlier key, so the peer id has to tell the two apart.
  sent.pre_msg_id = 0;
  sent.pre_msg_unsent_seq = 3;
  sent.sending_status = 3;
  sent.operation_type = util::OPERATION_TYPE_UPDATE;
  EXPECT_EQ(db_->UpdateMessageCache(kUid, {sent}), util::CacheWriteResult::kStored);
  // Ordered by _id, the moved message still comes first: its row was changed in place, not deleted
  // and added again. The row for 78 is untouched.
  EXPECT_EQ(Rows("SELECT session_id, two_man_session_id, msg_id, unsent_msg_seq, sending_status, msg_body "
                 "FROM message ORDER BY _id;"),
            "12|77|812|0|3|to 77\n0|78|0|3|1|to 78\n12|77|811|0|6|hi\n");
  // The moved message now sorts by its server id, ahead of 811.
  EXPECT_EQ(Page(12, 77, 0, 0, 20, false), (std::vector<Key>{{812, 0}, {811, 0}}));

  // An update or delete under a key that is not stored changes nothing and says so.
  sent.pre_msg_id = 5000;
  // No row has the key (5000, 3), and the update does not turn into an insert.
  EXPECT_EQ(db_->UpdateMessageCache(kUid, {sent}), util::CacheWriteResult::kNothingNew);
  auto gone = Message(0, 78, 0, 3);
  gone.operation_type = util::OPERATION_TYPE_DELETE;
  auto unknown = Message(0, 78, 0, 9);
  // An operation type the writer does not act on; the record is skipped and does not make the call
  // fail.
  unknown.operation_type = 3;
  EXPECT_EQ(db_->UpdateMessageCache(kUid, {}), util::CacheWriteResult::kNothingNew);
  EXPECT_EQ(db_->UpdateMessageCache(kUid, {unknown}), util::CacheWriteResult::kNothingNew);
  // One record that changed something is enough for kStored, even beside a skipped one.
  EXPECT_EQ(db_->UpdateMessageCache(kUid, {gone, unknown}), util::CacheWriteResult::kStored);
  EXPECT_EQ(Rows("SELECT count(*) FROM message WHERE two_man_session_id = 78;"), "0\n");
  // Three messages were stored and one was deleted; neither the missed update nor the unknown
  // operation added a row.
  EXPECT_EQ(Rows("SELECT count(*) FROM message;"), "2\n");
}

TEST_F(TablesTest, MessagesReadBackThroughTheirChecksAndContents) {
  auto image = std::make_shared<uiadaptor::MessageContentImage>();
  image->image_url = "img/1.png";
  image->file_size = 2048;
  auto text = std::make_shared<uiadaptor::MessageContentBase>();
  text->text = "look";
  // The body is left empty so that the stored text can only come from the contents.
  auto m = Message(12, 77, 300, 0, "");
  m.msg_type = 6;
  m.contents = {text, image};
  m.msg_may_has_miss_msg_before = true;
  m.session_type = 3;
  Store({m});
  std::string serialised;
  SerializeMessageContents(m.contents, serialised);
  // SQLite does the comparison, so the first 1 means equal and the second is the flag. The text
  // goes into a quoted literal, which works only while it contains no single quote.
  EXPECT_EQ(Rows("SELECT msg_body = '" + serialised + "', if_has_previous_msg FROM message;"), "1|1\n");

  uiadaptor::MsgData got;
  // Session id 12 is enough here; the peer id may be 0.
  ASSERT_TRUE(db_->GetMessageCache(kUid, 12, 0, 300, 0, &got));
  EXPECT_EQ(got.msg_body, serialised);
  ASSERT_EQ(got.contents.size(), 2u);
  EXPECT_EQ(got.contents[0]->GetType(), 1);
  EXPECT_EQ(got.contents[0]->text, "look");
  // Must stop the test on a mismatch, because the static_cast below is valid only for an image
  // content.
  ASSERT_EQ(got.contents[1]->GetType(), 4);
  EXPECT_EQ(static_cast<uiadaptor::MessageContentImage&>(*got.contents[1]).image_url, "img/1.png");
  EXPECT_EQ(got.session_type, 3);
  EXPECT_EQ(got.msg_type, 6);
  EXPECT_TRUE(got.msg_may_has_miss_msg_before);
  EXPECT_EQ(got.msg_update_time, 1700000000300);
  EXPECT_EQ(got.msg_time_text, TimeText(1700000000300));
  // The reader fills the earlier key with the stored one, so a record that was read can be changed
  // and passed back as an update.
  EXPECT_EQ(Key(got.pre_msg_id, got.pre_msg_unsent_seq), Key(300, 0));

  // Stored values outside the known sets read through the checks.
  Rows("UPDATE message SET session_type = 5, msg_type = 7, sending_status = 9;");
  ASSERT_TRUE(db_->GetMessageCache(kUid, 12, 77, 0, 0, &got));
  EXPECT_EQ(got.session_type, 1);
  EXPECT_EQ(got.msg_type, 0);
  EXPECT_EQ(got.sending_status, 0);

  // A damaged row is left out of a page; the rest comes back.
  Store({Message(12, 77, 301, 0), Message(12, 77, 302, 0)});
  // SQLite can keep text in a column declared as a number, so the row now holds a sender the
  // reader cannot take as one.
  Rows("UPDATE message SET msg_from_uid = 'x' WHERE msg_id = 301;");
  EXPECT_EQ(Page(12, 77, 0, 0, 20, false), (std::vector<Key>{{302, 0}, {300, 0}}));

  // Look-ups: the key, the newest, nothing without session ids or a stored key.
  ASSERT_TRUE(db_->GetMessageCache(kUid, 0, 77, 0, 0, &got));
  // With session id 0 the peer alone selects the rows, and key (0, 0) asks for the newest of them.
  EXPECT_EQ(got.msg_id, 302);
  // Message 302 exists, but without a session or peer id the look-up finds nothing.
  EXPECT_FALSE(db_->GetMessageCache(kUid, 0, 0, 302, 0, &got));
  EXPECT_FALSE(db_->GetMessageCache(kUid, 12, 77, 999, 0, &got));

  // The newest server message another user sent.
  auto own = Message(12, 77, 303, 0);
  // Message 303 would be the newest, but the user sent it. The second record, (303, 1), comes from
  // 900 but is still pending, so the answer stays 302.
  own.msg_from_uid = kUid;
  Store({own, Message(12, 77, 303, 1)});
  int id = 0;
  ASSERT_TRUE(db_->GetFirstRecivedMessageIdFromOneSession(kUid, 12, &id));
  EXPECT_EQ(id, 302);
  // Session 14 has no messages, which is reported as false, not as an id of 0.
  EXPECT_FALSE(db_->GetFirstRecivedMessageIdFromOneSession(kUid, 14, &id));
}

// Fills the fields with values that mostly differ, such as 80, 85 and 88 for the three message
// ids, so that columns swapped between writer and reader show up. `latest` is a parameter because
// the session list is ordered by it.
uiadaptor::SessionData Session(int session_id, int two_man, int64_t latest) {
  uiadaptor::SessionData s;
  s.session_id = session_id;
  s.two_man_session_id = two_man;
  s.session_type = two_man != 0 ? 1 : 2;
  s.version = 3;
  s.message_type = 4;
  // The quotes check that text reaches the database unchanged and does not end a SQL literal.
  s.latest_message_text = "[image] 'quoted'";
  s.create_time = 1600000000000;
  s.unread_message_count = 2;
  s.last_message_id = 88;
  s.muti_persion_session_uid_list = {12, 34};
  s.name = "team " + std::to_string(session_id);
  s.last_message_from_uid = 34;
  s.two_man_session_creator_uid = 12;
  s.two_man_session_acceptor_uid = 34;
  s.last_read_message_id = 80;
  s.local_last_read_message_id = 85;
  s.if_stay_on_top = 1;
  s.draft_content_text = "draft";
  s.drafts_time_stamp = 1700000000001;
  s.latest_message_date_time = latest;
  s.backup_session_name = "backup";
  s.search_string = "team,td|";
  s.operation_type = util::OPERATION_TYPE_INSERT;
  return s;
}

// Compares the stored fields. operation_type is left out, as it only tells the writer what to do.
void ExpectSameSession(const uiadaptor::SessionData& got, const uiadaptor::SessionData& want) {
  EXPECT_EQ(got.session_id, want.session_id);
  EXPECT_EQ(got.two_man_session_id, want.two_man_session_id);
  EXPECT_EQ(got.session_type, want.session_type);
  EXPECT_EQ(got.version, want.version);
  EXPECT_EQ(got.message_type, want.message_type);
  EXPECT_EQ(got.latest_message_text, want.latest_message_text);
  EXPECT_EQ(got.create_time, want.create_time);
  EXPECT_EQ(got.unread_message_count, want.unread_message_count);
  EXPECT_EQ(got.last_message_id, want.last_message_id);
  EXPECT_EQ(got.muti_persion_session_uid_list, want.muti_persion_session_uid_list);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.last_message_from_uid, want.last_message_from_uid);
  EXPECT_EQ(got.two_man_session_creator_uid, want.two_man_session_creator_uid);
  EXPECT_EQ(got.two_man_session_acceptor_uid, want.two_man_session_acceptor_uid);
  EXPECT_EQ(got.last_read_message_id, want.last_read_message_id);
  EXPECT_EQ(got.local_last_read_message_id, want.local_last_read_message_id);
  EXPECT_EQ(got.if_stay_on_top, want.if_stay_on_top);
  EXPECT_EQ(got.draft_content_text, want.draft_content_text);
  EXPECT_EQ(got.drafts_time_stamp, want.drafts_time_stamp);
  EXPECT_EQ(got.latest_message_date_time, want.latest_message_date_time);
  // The text is derived from the stored time, so it is compared with a fresh conversion and not
  // with a field of `want`.
  EXPECT_EQ(got.latest_message_time_text, TimeText(want.latest_message_date_time));
  EXPECT_EQ(got.backup_session_name, want.backup_session_name);
  EXPECT_EQ(got.search_string, want.search_string);
}

TEST_F(TablesTest, SessionsRoundTripLatestFirstAndAnUpdateKeepsTheTwoPersonFlag) {
  const auto a = Session(5, 0, 1700000000500);
  const auto b = Session(9, 0, 1700000000900);
  const auto c = Session(0, 77, 1700000000700);
  ASSERT_EQ(db_->UpdateSessionCache(kUid, {a, b, c}), util::CacheWriteResult::kStored);
  // The uid list is stored as text with a comma after each entry, so {12, 34} becomes "12,34,".
  EXPECT_EQ(Rows("SELECT muti_persion_session_uid_list, latest_message_date_time FROM session WHERE session_id = 5;"),
            "12,34,|1700000000500\n");
  std::vector<uiadaptor::SessionData> all;
  // An empty id list asks for all sessions.
  ASSERT_TRUE(db_->GetSessionCache(kUid, {}, &all));
  ASSERT_EQ(all.size(), 3u);
  // The latest times end in 900, 700 and 500, hence b, c, a, whatever the order of insertion.
  ExpectSameSession(all[0], b);
  ExpectSameSession(all[1], c);
  ExpectSameSession(all[2], a);

  auto changed = Session(5, 0, 1700000000990);
  changed.session_type = 1;
  changed.name = "renamed";
  changed.operation_type = util::OPERATION_TYPE_UPDATE;
  // This session has id 0, so only its peer 77 can identify the row to delete.
  auto removed = c;
  removed.operation_type = util::OPERATION_TYPE_DELETE;
  ASSERT_EQ(db_->UpdateSessionCache(kUid, {changed, removed}), util::CacheWriteResult::kStored);
  std::vector<uiadaptor::SessionData> two;
  // Id 123 is not stored; it is passed over and the call still succeeds.
  ASSERT_TRUE(db_->GetSessionCache(kUid, {5, 9, 123}, &two));
  ASSERT_EQ(two.size(), 2u);
  changed.session_type = 2;  // the insert's flag stays
  // The update moved session 5 to a time ending in 990, so it now comes before session 9.
  ExpectSameSession(two[0], changed);
  ExpectSameSession(two[1], b);
  // The session is already gone, and deleting it again counts as no change, not as a failure.
  EXPECT_EQ(db_->UpdateSessionCache(kUid, {removed}), util::CacheWriteResult::kNothingNew);
}

TEST_F(TablesTest, OddStoredSessionValuesReadThroughTheConversions) {
  // A file whose session table allows NULL everywhere, as an odd older file might.
  db_.reset();
  // Has to be the path the store uses for user 501, so that OpenUserDatabase finds this table and
  // keeps it.
  const std::string db = base_ + "/501/database/501.db";
  // The sqlite3 tool creates a missing database file but not the folders above it.
  ASSERT_EQ(mkdir((base_ + "/501").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base_ + "/501/database").c_str(), 0700), 0);
  Sqlite(db,
         "CREATE TABLE [session] ([_id] INTEGER PRIMARY KEY AUTOINCREMENT, [session_id] INTEGER UNIQUE, "
         "[if_two_man_session] INTEGER, [two_man_session_id] INTEGER, [two_man_session_creator_uid] INTEGER, "
         "[two_man_session_acceptor_uid] INTEGER, [muti_persion_session_uid_list] TEXT, [name] TEXT, "
         "[unread_message_count] INTEGER, [message_type] INTEGER, [latest_message_text] TEXT, "
         "[latest_message_date_time] TEXT, [last_message_id] INTEGER, [last_message_from_uid] INTEGER, "
         "[last_read_message_id] INTEGER, [if_stay_on_top] INTEGER, [search_string] TEXT, [create_time] TEXT, "
         "[version] INTEGER, [local_last_read_message_id] INTEGER, [draft_content_text] TEXT, "
         "[drafts_time_stamp] TEXT, [backup_session_name] TEXT);"
         "INSERT INTO session (session_id, if_two_man_session, message_type) VALUES "
         "(1, NULL, NULL), (2, 2, 7), (3, 3, 20), (4, 4, 100), (5, 5, 13), (6, 0, 0);");
  db_ = OpenStore();
  ASSERT_TRUE(db_->OpenUserDatabase(501));
  std::vector<uiadaptor::SessionData> list;
  ASSERT_TRUE(db_->GetSessionCache(kUid, {1, 2, 3, 4, 5, 6}, &list));
  ASSERT_EQ(list.size(), 6u);
  std::vector<std::pair<int, int>> types;  // (session_type, message_type) by session id
  // Ids 1 to 6 are used as indexes, so slot 0 stays {0, 0} and appears that way in the expected
  // list.
  types.resize(7);
  for (const auto& s : list) {
    types[static_cast<size_t>(s.session_id)] = {s.session_type, s.message_type};
    // The inserts name only three columns; the rest are NULL and must read as 0, an empty text or
    // an empty list. A time of 0 gives a fixed word in place of a date.
    EXPECT_EQ(s.latest_message_date_time, 0);
    EXPECT_EQ(s.latest_message_time_text, "未知");
    EXPECT_EQ(s.backup_session_name, "");
    EXPECT_TRUE(s.muti_persion_session_uid_list.empty());
  }
  // For the session type, 2, 3 and 4 pass, while NULL, 5 and 0 become 1. For the message type, 20,
  // 100 and 13 pass, NULL becomes 1, and both 7 and 0 give 0.
  EXPECT_EQ(types, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}, {3, 20}, {4, 100}, {1, 13}, {1, 0}}));
}

TEST_F(TablesTest, RemovingASessionTakesItsMessagesAndReportsAFailedScript) {
  SeedHistory(this);
  ASSERT_EQ(db_->UpdateSessionCache(kUid, {Session(12, 77, 1), Session(13, 0, 2)}), util::CacheWriteResult::kStored);
  uiadaptor::LocalFilePathMappingData file;
  file.session_id = 12;
  file.two_man_session_id = 77;
  file.msg_id = 101;
  ASSERT_TRUE(db_->UpdateLocalFilePathMappingCache(util::OPERATION_TYPE_INSERT, file));

  // Makes the session part of the removal fail while the messages could still be deleted.
  Rows("CREATE TRIGGER keep BEFORE DELETE ON session BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  EXPECT_FALSE(db_->RemoveSessionAndMessageCache(kUid, 12, 77));
  // All 15 seeded messages are still there, so a failure in one table undoes the work on the
  // other.
  EXPECT_EQ(Rows("SELECT count(*) FROM message;"), "15\n");
  Rows("DROP TRIGGER keep;");

  EXPECT_TRUE(db_->RemoveSessionAndMessageCache(kUid, 12, 77));
  // Gone are the 8 messages of session 12 and the 3 kept under session id 0 for peer 77. Peer 78
  // also has session id 0, so matching that id alone would have removed its rows too.
  EXPECT_EQ(Rows("SELECT group_concat(session_id || '/' || two_man_session_id || ':' || msg_id, ' ') FROM message;"),
            "13/0:101 13/0:104 0/78:0 0/78:0\n");
  EXPECT_EQ(Rows("SELECT session_id FROM session;"), "13\n");
  // The stored file location of message 101 survives: removing a session covers its messages, not
  // this table.
  EXPECT_EQ(Rows("SELECT count(*) FROM local_file_path_mapping_cache;"), "1\n");
  // A session id of 0 without a peer names no session.
  EXPECT_TRUE(db_->RemoveSessionAndMessageCache(kUid, 0, 0));
  // Session 13 is stored with peer id 0, so a removal that matched peer 0 literally would have
  // taken its two messages.
  EXPECT_EQ(Rows("SELECT count(*) FROM message;"), "4\n");
}

TEST_F(TablesTest, FileLocationsAreFoundByTheSessionRuleAndTheEarlierKey) {
  uiadaptor::LocalFilePathMappingData pending;
  pending.session_id = 0;
  pending.two_man_session_id = 77;
  pending.msg_id = 0;
  pending.unsent_msg_seq = 3;
  pending.store_id = 5;
  pending.oss_url = "files/a.bin";
  pending.local_file_name = "a.bin";
  // The blank and the quotes check that a path comes back exactly as given.
  pending.local_full_path = "/home/u/files/a 'b'.bin";
  pending.update_time = 1700000000123;
  ASSERT_TRUE(db_->UpdateLocalFilePathMappingCache(util::OPERATION_TYPE_INSERT, pending));
  auto other_peer = pending;
  // Same key (0, 3) as the first record, so only the peer id separates the two rows.
  other_peer.two_man_session_id = 78;
  other_peer.local_full_path = "/other";
  ASSERT_TRUE(db_->UpdateLocalFilePathMappingCache(util::OPERATION_TYPE_INSERT, other_peer));

  uiadaptor::LocalFilePathMappingData got;
  // A marker value: it must still be there after the read, which shows that the reader leaves this
  // field alone.
  got.pre_msg_id = 41;
  ASSERT_TRUE(db_->GetLocalFilePathMappingCache(kUid, 0, 77, 0, 3, &got));
  EXPECT_EQ(got.local_full_path, pending.local_full_path);
  EXPECT_EQ(got.oss_url, "files/a.bin");
  EXPECT_EQ(got.store_id, 5);
  EXPECT_EQ(got.update_time, 1700000000123);
  EXPECT_EQ(got.pre_msg_id, 41);  // not stored, left as it was

  // Sent: the row moves to the server key and the session, found by its earlier key.
  auto sent = pending;
  sent.session_id = 12;
  sent.msg_id = 812;
  sent.unsent_msg_seq = 0;
  // The earlier key (0, 3) finds the row although the record already carries session id 12, which
  // the row does not have yet; the match comes from peer 77.
  sent.pre_msg_id = 0;
  sent.pre_msg_unsent_seq = 3;
  ASSERT_TRUE(db_->UpdateLocalFilePathMappingCache(util::OPERATION_TYPE_UPDATE, sent));
  // The first row keeps its place by _id with its path intact, and the row for peer 78 keeps the
  // pending key.
  EXPECT_EQ(Rows("SELECT session_id, two_man_session_id, msg_id, unsent_msg_seq, local_full_path "
                 "FROM local_file_path_mapping_cache ORDER BY _id;"),
            "12|77|812|0|/home/u/files/a 'b'.bin\n0|78|0|3|/other\n");
  EXPECT_TRUE(db_->GetLocalFilePathMappingCache(kUid, 12, 77, 812, 0, &got));
  // Peer 78 still has a row under the key (0, 3), so a hit here would mean that the look-up
  // ignored the peer.
  EXPECT_FALSE(db_->GetLocalFilePathMappingCache(kUid, 0, 77, 0, 3, &got));

  // A delete with the record of that update removes exactly that row.
  auto by_own_key = sent;
  // With both earlier-key fields at 0, the delete goes by the record's own key (812, 0).
  by_own_key.pre_msg_id = by_own_key.pre_msg_unsent_seq = 0;
  ASSERT_TRUE(db_->UpdateLocalFilePathMappingCache(util::OPERATION_TYPE_DELETE, by_own_key));
  EXPECT_EQ(Rows("SELECT two_man_session_id FROM local_file_path_mapping_cache;"), "78\n");
  // An unknown operation is refused with false here, whereas the message writer answers
  // kNothingNew.
  EXPECT_FALSE(db_->UpdateLocalFilePathMappingCache(7, other_peer));
}

}  // namespace
}  // namespace store_test

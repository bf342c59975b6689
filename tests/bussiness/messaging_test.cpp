// Sending and receiving chat messages in process, over the scripted link: the
// synchronous half of a send (keys, types, times, refusals, drafts), the
// message-post thread's send (session creation, failures, final rows and
// reports), the pushes 1101 and 1108 with their acknowledgements, and the
// asynchronous sign-in 100002.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bussiness/fixed_texts.h"
#include "common/time_text.h"
#include "session_fixture.h"

namespace {

using namespace testing_support;

constexpr int kPeer = 2002;
// The scripted server answers type 1 for this session id and type 2 for the others, so a test
// picks the session kind by its number.
constexpr int kSession = 500;

// The item holds a bare file name in image_url and a made-up size. No image file is created, so a
// test using it can't get a real upload.
uiadaptor::MessageContentPtr ImageItem(const std::string& name) {
  auto item = std::make_shared<uiadaptor::MessageContentImage>();
  item->image_url = name;
  item->file_size = 10;
  return item;
}

// Fixture with its own signed-in client for each test, driven through the scripted link instead of
// a network. Work runs on the client's message-post and push threads, so a test posts or pushes,
// drains that thread with DrainPosts or DrainPushes, and then reads rows, script counts and the
// notification log. Checking before draining would race with those threads.
class Messaging : public ::testing::Test {
 protected:
  // Short times keep the cases where the server gives no answer from holding up the whole run.
  Messaging() : client_({{"CLIENT_MEDIA_RETRY_PAUSE_MS", "20"}, {"CLIENT_REQUEST_TIMEOUT_MS", "500"}}) {}
  void SetUp() override {
    // Default answer for session lookups. Session 666 lists 2002 and 2003 but not the own user,
    // which the test of sessions that cannot be loaded relies on; every other id lists the own
    // user and the peer.
    script().session_info = [](int session_id, uiadaptor::GetSessionInfoRsp& reply) {
      reply.m_rcode = 0;
      reply.session_id = session_id;
      reply.session_type = session_id == kSession ? 1 : 2;
      reply.member_id_list = session_id == 666 ? std::vector<int>{kPeer, 2003} : std::vector<int>{kOwnUid, kPeer};
      return 0;
    };
    uiadaptor::LoginRsp reply;
    ASSERT_EQ(client_.Login(reply), 0);
    std::vector<uiadaptor::SessionData> list;
    // Reading the stored sessions comes after the login and before the log is cleared, so that
    // what signing in reports does not count in a test.
    ASSERT_TRUE(cache().GetLatestSessionsFromDB(kOwnUid, list));
    NotificationLog::Clear();
  }
  bussiness::CacheRoutines& cache() { return *client_.adaptor->Cache(); }
  bussiness::BackgroundThreadUtil& threads() { return *client_.adaptor->Threads(); }
  util::DatabaseUtil& store() { return *client_.adaptor->Store(); }
  LinkScript& script() { return *client_.script; }

  // Until the message-post thread carried out everything posted before.
  void DrainPosts() {
    // Two markers are posted because a count of pending posts may drop when a request is taken up,
    // not when it is finished. Once the second marker has been taken, the work before the first
    // one is done.
    threads().PostMessageRequest(std::make_shared<uiadaptor::UpdateSessionUnreadedMsgRequest>());
    threads().PostMessageRequest(std::make_shared<uiadaptor::UpdateSessionUnreadedMsgRequest>());
    // Reaching this deadline ends the wait without a failure here; the checks that follow in the
    // test then show what was not done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(20000));
    while (threads().PendingMessagePostCount() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Until the push thread handled everything pushed before (a status push
  // of another device is reported at once).
  void DrainPushes() {
    // The count is taken before the marker is pushed, so markers of earlier calls don't satisfy
    // the wait. Clearing the log between the two would make the wait run out.
    const int before = NotificationLog::CountType(36);
    auto marker = std::make_shared<uiadaptor::AnotherDeviceStatusNotification>();
    threads().PushNotification(marker);
    ASSERT_TRUE(NotificationLog::WaitType(36, before + 1, Scaled(20000)));
  }
  // For messages to a peer that has no session yet, pass session 0 and the peer's uid; otherwise
  // the session id is enough. FailedSendsEndFailedInTheirRowsAndEvents takes the front row as the
  // latest one, so the order of the list matters.
  std::vector<uiadaptor::MsgData> Rows(int session_id, int peer = 0) {
    std::vector<uiadaptor::MsgData> list;
    EXPECT_TRUE(store().GetMessageDataCache(kOwnUid, session_id, peer, 0, 0, 1000, false, &list));
    return list;
  }
  // Picks message events out of everything logged since the last Clear, in log order, by their
  // dynamic type.
  std::vector<std::shared_ptr<uiadaptor::MessageDataNotification>> MessageEvents() {
    std::vector<std::shared_ptr<uiadaptor::MessageDataNotification>> out;
    for (const auto& n : NotificationLog::All())
      if (auto m = std::dynamic_pointer_cast<uiadaptor::MessageDataNotification>(n)) out.push_back(m);
    return out;
  }
  // Flattens the session lists of all session notifications, so the size counts reported sessions,
  // not notifications: one notification with two sessions gives two entries.
  std::vector<uiadaptor::SessionData> SessionReports() {
    std::vector<uiadaptor::SessionData> out;
    for (const auto& n : NotificationLog::All())
      if (auto s = std::dynamic_pointer_cast<uiadaptor::SessionDataNotification>(n))
        out.insert(out.end(), s->session_list.begin(), s->session_list.end());
    return out;
  }
  // Makes the server accept sends with rising ids. With first_id 91 the first answer has id 91,
  // previous id 90 and time 1766800000091, the second has id 92, and so on.
  void AnswerSends(int first_id) {
    // The counter lives in a shared pointer because the callback outlives this call, and copies of
    // the callback must go on counting together.
    auto next = std::make_shared<int>(first_id);
    script().send_message = [next](int session_id, const std::string&, uiadaptor::MsgDataRsp& reply) {
      reply.m_rcode = 0;
      reply.session_id = session_id;
      reply.msg_id = (*next)++;
      reply.creat_time = 1766800000000LL + reply.msg_id;
      reply.preMsgId = reply.msg_id - 1;
      return 0;
    };
  }
  // Builds a notification but does not push it; the caller hands it to PushNotification, or takes
  // just its msg_data for a history page. The previous id is msg_id - 1, so ids pushed in sequence
  // leave no gap, and times rise with the ids.
  std::shared_ptr<uiadaptor::MessageDataNotification> Push(int session_id, int msg_id, int from, int seq,
                                                            int msg_type = 1, const std::string& text = "hi",
                                                            int session_type = 2) {
    auto n = std::make_shared<uiadaptor::MessageDataNotification>();
    n->source_id = from;
    n->seq = seq;
    uiadaptor::MsgData& m = n->msg_data;
    m.session_id = session_id;
    m.session_type = session_type;
    m.msg_type = msg_type;
    m.msg_id = msg_id;
    m.msg_from_uid = from;
    m.msg_update_time = 1766800000000LL + msg_id;
    m.previous_msg_id_of_this_session_in_server = msg_id - 1;
    m.contents = {TextItem(text)};
    return n;
  }

  ClientHarness client_;
};

// Refusals come back from the call itself: -995 for a key or content that can't be used, -996 for
// a target that is not positive.
TEST_F(Messaging, TheSynchronousHalfChecksKeysTargetsAndContent) {
  const uiadaptor::MessageContentList text{TextItem("a")};
  struct Case {
    // The new key is seq + 1, so seq 0x7fffffff has no successor in an int and is refused; the
    // next test shows 0x7ffffffe still accepted. An empty content list and a list holding a null
    // item are refused alike.
    int target, msg_id, seq;
    uiadaptor::MessageContentList contents;
    int result;
  } cases[] = {
      {kPeer, -1, 0, text, -995},         {kPeer, 0x7fffffff, 0, text, -995}, {kPeer, 0, 0x7fffffff, text, -995},
      {kPeer, 0, -1, text, -995},         {0, 0, 0, text, -996},              {-3, 0, 0, text, -996},
      {kPeer, 0, 0, {}, -995},            {kPeer, 0, 0, {nullptr}, -995},
  };
  for (const Case& c : cases) {
    uiadaptor::MsgDataRsp reply;
    // A value no send would produce here, so that a refusal which wrote into the answer would
    // show.
    reply.msg_id = 4242;
    EXPECT_EQ(threads().SendMessageToUid(kOwnUid, c.target, c.msg_id, c.seq, c.contents, reply), c.result)
        << c.target << " " << c.msg_id << " " << c.seq;
    EXPECT_EQ(reply.msg_id, 4242) << "the answer is left as it was";
  }
  uiadaptor::MsgDataRsp reply;
  EXPECT_EQ(threads().SendMessageToMutiPersonSession(kOwnUid, 0, 0, 0, text, reply), -996);
  // Without draining first, a refused message that was posted after all might not have reached the
  // store or the link yet, and the checks below would pass too early.
  DrainPosts();
  EXPECT_TRUE(Rows(0, kPeer).empty()) << "nothing refused is stored";
  EXPECT_EQ(script().Count("1101"), 0);
}

TEST_F(Messaging, KeysTypesAndTimesOfComposedMessages) {
  // A stored server message of group 700 to follow, with a time ahead of the clock.
  uiadaptor::MsgData followed = ServerMessage(700, 5);
  // A clock-based time would sort the new message before the one it follows. This forces the other
  // rule: one past the followed message, 4102444800001.
  followed.msg_update_time = 4102444800000LL;  // 2100
  ASSERT_EQ(cache().StoreMessageData(kOwnUid, followed), util::CacheWriteResult::kStored);
  // The type follows from the contents: text alone is 1, an image alone 4, text with an image 6.
  // The second case also uses the highest sequence that still has a successor, 0x7ffffffe + 1 =
  // 0x7fffffff.
  struct Case {
    int msg_id, seq;
    uiadaptor::MessageContentList contents;
    int type;
  } cases[] = {
      {5, 0, {TextItem("one")}, 1},
      {5, 0x7ffffffe, {ImageItem("a.png")}, 4},
      {0, 0, {TextItem("t"), ImageItem("b.png")}, 6},
  };
  const int64_t before = GetCurrentTimeMillis();
  for (const Case& c : cases) {
    uiadaptor::MsgDataRsp reply;
    ASSERT_EQ(threads().SendMessageToMutiPersonSession(kOwnUid, 700, c.msg_id, c.seq, c.contents, reply), 0);
    EXPECT_EQ(reply.m_rcode, 0);
    EXPECT_EQ(reply.session_id, 700);
    EXPECT_EQ(reply.msg_id, c.msg_id);
    EXPECT_EQ(reply.msg_unsent_seq, c.seq + 1);
    EXPECT_EQ(reply.creat_time % 1000, 0) << "whole seconds";
    // The time is cut to whole seconds, so it can lie up to 999 ms before the moment taken above:
    // a clock at 5900 gives 5000.
    EXPECT_GE(reply.creat_time, before - 1000);
  }
  DrainPosts();
  // Every one is stored under its key; the posted sends failed and say so in their rows.
  std::map<std::pair<int, int>, uiadaptor::MsgData> rows;
  // Rows are looked up by their first key, the pre_ pair, which the sender was given in the
  // answer. The followed server message lands in the same map and is skipped in the loop below.
  for (const auto& m : Rows(700)) rows[{m.pre_msg_id, m.pre_msg_unsent_seq}] = m;
  ASSERT_EQ(rows.count({5, 1}), 1u);
  ASSERT_EQ(rows.count({5, 0x7fffffff}), 1u);
  ASSERT_EQ(rows.count({0, 1}), 1u);
  const uiadaptor::MsgData& one = rows[std::make_pair(5, 1)];
  const uiadaptor::MsgData& last = rows[std::make_pair(5, 0x7fffffff)];
  const uiadaptor::MsgData& mixed = rows[std::make_pair(0, 1)];
  EXPECT_EQ(one.msg_type, 1);
  EXPECT_EQ(last.msg_type, 4);
  EXPECT_EQ(mixed.msg_type, 6);
  EXPECT_EQ(one.msg_update_time, followed.msg_update_time + 1) << "right after the followed message";
  EXPECT_EQ(mixed.msg_update_time % 1000, 0);
  // Message id 0 follows nothing, so its time comes from the clock and stays far below the year
  // 2100, although the group holds a later message.
  EXPECT_LT(mixed.msg_update_time, followed.msg_update_time);
  for (auto& [key, m] : rows) {
    if (key.first == 5 && key.second == 0) continue;
    EXPECT_EQ(m.sending_status, 2) << key.first << ":" << key.second;
    EXPECT_EQ(m.msg_from_uid, kOwnUid);
  }
  // The text went out (unanswered here); the two with an image found no token.
  EXPECT_EQ(script().Count("1101"), 1);
}

// The call returns before there is a session, so its answer carries session 0 and the key (0, 1).
// The message-post thread then asks for the session (1001), sends under the new id (1101) and
// rewrites the row with the server's id and time.
TEST_F(Messaging, ASendToAPeerWithoutSessionCreatesItAndRewritesTheRowUnderItsFirstKey) {
  script().create_session = [](int, const std::vector<int>&, uiadaptor::SessionCreateRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = kSession;
    return 0;
  };
  AnswerSends(91);
  uiadaptor::MsgDataRsp reply;
  ASSERT_EQ(threads().SendMessageToUid(kOwnUid, kPeer, 0, 0, {TextItem("hello")}, reply), 0);
  EXPECT_EQ(reply.session_id, 0);
  EXPECT_EQ(reply.msg_unsent_seq, 1);
  // The event shows the send has reached its end; draining afterwards makes sure the thread has
  // finished the whole request before rows and cache are read.
  ASSERT_TRUE(NotificationLog::WaitType(1101, 1, Scaled(20000)));
  DrainPosts();
  EXPECT_EQ(script().Details("1001"), (std::vector<std::string>{"1:2002"}));
  EXPECT_EQ(script().Details("1101"), (std::vector<std::string>{"1:1:2002:500:hello"}));
  const auto rows = Rows(kSession, kPeer);
  // One row means that the copy stored before the session existed was turned into message 91, not
  // joined by a second one.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].session_id, kSession);
  EXPECT_EQ(rows[0].two_man_session_id, kPeer);
  EXPECT_EQ(rows[0].msg_id, 91);
  EXPECT_EQ(rows[0].msg_unsent_seq, 0);
  EXPECT_EQ(rows[0].sending_status, 3);
  // The server's time, 1766800000000 + 91, has replaced the local one.
  EXPECT_EQ(rows[0].msg_update_time, 1766800000091LL);
  // The created session is active: the final state is reported once.
  const auto events = MessageEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->result_code, 0);
  EXPECT_EQ(events[0]->msg_data.sending_status, 3);
  EXPECT_EQ(events[0]->msg_data.msg_id, 91);
  EXPECT_EQ(events[0]->msg_data.pre_msg_id, 0) << "the UI finds the message by its first key";
  EXPECT_EQ(events[0]->msg_data.pre_msg_unsent_seq, 1);
  EXPECT_TRUE(cache().IfSessionIDInActiveSession(kSession));
  uiadaptor::SessionData session;
  ASSERT_TRUE(cache().FindSessionById(kSession, session));
  EXPECT_EQ(session.last_message_id, 91);
  EXPECT_EQ(session.unread_message_count, 0);
}

TEST_F(Messaging, FailedSendsEndFailedInTheirRowsAndEvents) {
  (void)client_.adaptor->SetActiveSession(kSession);
  // The session must be active for the final state to be reported as a message event, which is
  // what the cases below wait for.
  ASSERT_TRUE(client_.adaptor->SetActiveSession(777));
  // Cases run in order on one client and one session, so rows and request counts add up. The last
  // two arrange nothing: the previous case's send callback is still set, but they must fail before
  // a 1101 is asked.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    uiadaptor::MessageContentList contents;
    int code;
    const char* text;
    int requests;  // 1101s asked
  } cases[] = {
      {"server refuses -2021",
       [&] {
         script().send_message = [](int, const std::string&, uiadaptor::MsgDataRsp& reply) {
           reply.m_rcode = -2021;
           return 0;
         };
       },
       {TextItem("x")}, -2021, bussiness::texts::kNotSessionMember, 1},
      {"link lost under the request",
       [&] { script().send_message = [](int, const std::string&, uiadaptor::MsgDataRsp&) { return -998; }; },
       {TextItem("x")}, -998, "", 1},
      {"no object-store token", [] {}, {TextItem("x"), ImageItem("a.png")}, -993, "", 0},
      {"an image name that leaves its folder", [] {}, {ImageItem("../a.png")}, -993, "", 0},
  };
  int asked = 0;
  for (const Case& c : cases) {
    NotificationLog::Clear();
    c.arrange();
    const int tokens_before = script().Count("1200");
    uiadaptor::MsgDataRsp reply;
    std::vector<uiadaptor::MsgData> before = Rows(777);
    // Each message follows the latest unsent one. The first case finds no row and passes 0, giving
    // sequence 1; the second finds 1 at the front and gets 2. Passing 0 each time would reuse a
    // key.
    const int after = before.empty() ? 0 : before.front().msg_unsent_seq;
    ASSERT_EQ(threads().SendMessageToMutiPersonSession(kOwnUid, 777, 0, after, c.contents, reply), 0) << c.name;
    ASSERT_TRUE(NotificationLog::WaitType(1101, 1, Scaled(20000))) << c.name;
    DrainPosts();
    // The script's counts run on across cases, so the expected total is summed up: 1, 2, 2, 2.
    asked += c.requests;
    EXPECT_EQ(script().Count("1101"), asked) << c.name;
    const auto events = MessageEvents();
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0]->result_code, c.code) << c.name;
    EXPECT_EQ(events[0]->result_text, c.text) << c.name;
    EXPECT_EQ(events[0]->msg_data.sending_status, 2) << c.name;
    const auto rows = Rows(777);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().msg_unsent_seq, after + 1) << c.name;
    EXPECT_EQ(rows.front().sending_status, 2) << c.name;
    // A prefix test that picks the last case. A name with ../ must be turned down before a token
    // is even requested, so the 1200 count may not move.
    if (std::string(c.name).rfind("an image", 0) == 0) {
      EXPECT_EQ(script().Count("1200"), tokens_before);
    }
  }
}

// With no session id to send to, no 1101 goes out, and the row stays under session 0 and the peer.
// It must still end as failed, or the message would look as if it were being sent for good.
TEST_F(Messaging, ARefusedSessionCreationFailsTheMessageWithTheServersCode) {
  script().create_session = [](int, const std::vector<int>&, uiadaptor::SessionCreateRsp& reply) {
    reply.m_rcode = -1;
    return 0;
  };
  uiadaptor::MsgDataRsp reply;
  ASSERT_EQ(threads().SendMessageToUid(kOwnUid, kPeer, 0, 0, {TextItem("hello")}, reply), 0);
  DrainPosts();
  EXPECT_EQ(script().Count("1101"), 0);
  const auto rows = Rows(0, kPeer);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sending_status, 2) << "not left as sending";
  EXPECT_EQ(rows[0].msg_unsent_seq, 1);
}

TEST_F(Messaging, DraftsAreKeptClearedAndMadeOnlyWhenNeeded) {
  script().create_session = [](int, const std::vector<int>&, uiadaptor::SessionCreateRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = kSession;
    return 0;
  };
  // An empty draft for a peer without session: nothing to keep, nothing made.
  EXPECT_TRUE(threads().UpdateSessionDraft(kOwnUid, 0, kPeer, ""));
  EXPECT_EQ(script().Count("1001"), 0);
  // Neither a session nor a peer is named, so there is nowhere to keep the text and the call
  // fails.
  EXPECT_FALSE(threads().UpdateSessionDraft(kOwnUid, 0, 0, "x"));
  // A text makes the session first.
  EXPECT_TRUE(threads().UpdateSessionDraft(kOwnUid, 0, kPeer, "draft"));
  EXPECT_EQ(script().Count("1001"), 1);
  uiadaptor::SessionData session;
  ASSERT_TRUE(cache().FindSessionById(kSession, session));
  EXPECT_EQ(session.draft_content_text, "draft");
  EXPECT_GT(session.drafts_time_stamp, 0);
  // Cleared once (reported), then clearing again writes and reports nothing.
  NotificationLog::Clear();
  EXPECT_TRUE(threads().UpdateSessionDraft(kOwnUid, kSession, 0, ""));
  // The count is read with no wait in between, so the report has to be made before the call
  // returns.
  EXPECT_EQ(NotificationLog::CountType(11005), 1);
  EXPECT_TRUE(threads().UpdateSessionDraft(kOwnUid, kSession, 0, ""));
  EXPECT_EQ(NotificationLog::CountType(11005), 1);
  std::vector<uiadaptor::SessionData> stored;
  // Read back from the store and not from the cache, since a cleared draft left in the database
  // would come back with the next load.
  ASSERT_TRUE(store().GetSessionCache(kOwnUid, {}, &stored));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].drafts_time_stamp, 0);
  EXPECT_EQ(stored[0].draft_content_text, "");
}

// The acknowledgement details read sender, session, message, read flag and push sequence. Message
// 1 in the inactive session gives 2002:900:1:0:7001; the flag is 1 for the active session and for
// the own user's message.
TEST_F(Messaging, APushedMessageIsAcknowledgedStoredOnceAndReportedByItsSessionsState) {
  // 900 (group, loaded by 1007 on the first push): inactive, then active.
  threads().PushNotification(Push(900, 1, kPeer, 7001));
  threads().PushNotification(Push(900, 1, kPeer, 7002));  // the same message again
  DrainPushes();
  // A repeated push is acknowledged again under its own sequence, while the store keeps one row
  // and the unread count stays at 1.
  EXPECT_EQ(script().Details("1102"),
            (std::vector<std::string>{"2002:900:1:0:7001", "2002:900:1:0:7002"}));
  EXPECT_EQ(Rows(900).size(), 1u);
  EXPECT_EQ(MessageEvents().size(), 0u) << "inactive: no message event";
  auto reports = SessionReports();
  ASSERT_EQ(reports.size(), 1u) << "the duplicate reports nothing";
  EXPECT_EQ(reports[0].unread_message_count, 1);
  EXPECT_EQ(reports[0].operation_type, 0) << "a session new here";

  // Clear empties the notification log but not the script's records, so the acknowledgement of
  // sequence 7003 is the third, at index 2.
  NotificationLog::Clear();
  ASSERT_TRUE(client_.adaptor->SetActiveSession(900));
  threads().PushNotification(Push(900, 2, kPeer, 7003));
  // From the own user's other device: stored and reported, unread not raised.
  threads().PushNotification(Push(900, 3, kOwnUid, 7004));
  DrainPushes();
  EXPECT_EQ(script().Details("1102").back(), "1001:900:3:1:7004");
  EXPECT_EQ(script().Details("1102")[2], "2002:900:2:1:7003");
  EXPECT_EQ(MessageEvents().size(), 2u);
  reports = SessionReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().operation_type, 1) << "a cached session";
  EXPECT_EQ(reports.back().last_message_id, 3);
  EXPECT_EQ(reports.back().unread_message_count, 0);
  EXPECT_EQ(Rows(900).size(), 3u);
}

// The same message arriving by its push and in a history page from the
// server at the same time, many times over: every message has one row.
TEST_F(Messaging, AMessagePushedAndPagedAtOnceHasOneRow) {
  constexpr int kGroup = 903;
  constexpr int kMessages = 200;
  threads().PushNotification(Push(kGroup, 1, kPeer, 9000));  // loads the session
  DrainPushes();
  // Atomic because this loop writes it while the script callback reads it on whichever thread asks
  // for a page.
  std::atomic<int> newest{1};  // the server's newest message
  script().message_page = [this, &newest](int session_id, int first, int count, uiadaptor::GetSessionMsgListRsp& reply) {
    reply.m_rcode = 0;
    // The start is limited to the newest message the server has. In the round for id 2 the page is
    // asked from 3, which does not exist yet, and so begins with 2.
    for (int id = std::min(first, newest.load()); id >= 1 && static_cast<int>(reply.m_msg_list.size()) < count; --id)
      reply.m_msg_list.push_back(Push(session_id, id, kPeer, 0)->msg_data);
    return 0;
  };
  for (int id = 2; id <= kMessages; ++id) {
    newest = id;
    // The page older than id + 1 (not stored) comes from the server: id, id - 1.
    std::thread pager([&, id] {
      uiadaptor::GetSessionMsgListRsp page;
      EXPECT_EQ(threads().GetMsgDataListByRefMsgIdFromDBAndNet(kOwnUid, kGroup, 0, id + 1, 0, 2, page), 0);
    });
    threads().PushNotification(Push(kGroup, id, kPeer, 9000 + id));
    // Joining in each round keeps the pager's page tied to its own id before newest moves on. The
    // pushes are not drained here, so they may still overlap with later pages.
    pager.join();
  }
  DrainPushes();
  // Were a page served from the store, the two writers would not have met. Rounds 2 to 200 make
  // 199 requests at least.
  EXPECT_GE(script().Count("1105"), kMessages - 1) << "every page asked the server";
  std::map<int, int> rows;
  for (const auto& row : Rows(kGroup)) ++rows[row.msg_id];
  EXPECT_EQ(rows.size(), static_cast<size_t>(kMessages));
  for (const auto& [id, n] : rows) EXPECT_EQ(n, 1) << "message " << id;
}

TEST_F(Messaging, PushesOfSessionsThatCannotBeLoadedAreNeitherAcknowledgedNorStored) {
  threads().PushNotification(Push(666, 1, kPeer, 8001));  // does not list the own user
  {
    // The first push may be asking for its session already.
    std::lock_guard<std::mutex> hold(script().mutex);
    // This replaces the answer for every session. If 666 is looked up after the change, it is
    // refused instead of found without the own user; the expected outcome is the same.
    script().session_info = [](int, uiadaptor::GetSessionInfoRsp& reply) {
      reply.m_rcode = -2005;
      return 0;
    };
  }
  threads().PushNotification(Push(667, 1, kPeer, 8002));  // 1007 refused
  DrainPushes();
  EXPECT_EQ(script().Count("1102"), 0);
  EXPECT_TRUE(Rows(666).empty());
  EXPECT_TRUE(Rows(667).empty());
  EXPECT_EQ(SessionReports().size(), 0u);
}

// Type 12 carries a comma-separated list of uids. The own uid 1001 must match a whole entry: a
// trailing comma does no harm, but 1001x is a different entry.
TEST_F(Messaging, AMemberLeftMessageNamingTheOwnUserIsReadEvenInAnInactiveSession) {
  struct Case {
    std::string text;
    int read;
  } cases[] = {{"2003,1001", 1}, {"x,1001,", 1}, {"2003,2004", 0}, {"1001x", 0}};
  int msg_id = 1;
  // The session is known first, so that the message's refresh finds it.
  threads().PushNotification(Push(901, msg_id++, kPeer, 100));
  for (const Case& c : cases) {
    const int id = msg_id++;
    threads().PushNotification(Push(901, id, kPeer, 100 + id, 12, c.text));
  }
  DrainPushes();
  const auto acks = script().Details("1102");
  // Has to stop the test on a mismatch, as the loop indexes by position: entry 0 belongs to the
  // first push, so case i is at i + 1.
  ASSERT_EQ(acks.size(), 1u + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& ack = acks[i + 1];
    // Takes the character after the last colon but one, the read flag: in 2002:901:2:1:102 that is
    // 1.
    EXPECT_EQ(ack.substr(ack.rfind(':', ack.rfind(':') - 1) + 1, 1), std::to_string(cases[i].read)) << cases[i].text;
  }
}

TEST_F(Messaging, ReadReportsAreAcknowledgedFirstAndAppliedOnlyWhenTheyMoveOn) {
  // Session 902 with messages 1..3 stored, read up to 1.
  for (int id = 1; id <= 3; ++id) threads().PushNotification(Push(902, id, kPeer, 200 + id));
  DrainPushes();
  script().message_page = [](int, int, int, uiadaptor::GetSessionMsgListRsp& reply) {
    reply.m_rcode = 0;  // the server has nothing newer
    return 0;
  };
  uiadaptor::SessionData session;
  ASSERT_TRUE(cache().FindSessionById(902, session));
  // Moves the read position back to 1 by hand, so that reports for messages 2 and 3 have something
  // to advance.
  session.local_last_read_message_id = 1;
  session.last_read_message_id = 1;
  cache().UpdateSessionInCache(902, session);
  // Order matters, as each case starts from the state the last one left. Report 1 is not past
  // position 1; report 2 is, but still counts one unread; report 3 with none unread is applied and
  // moves the position to 3; the same report again is then no longer news.
  struct Case {
    int reported, unread;
    bool applied;
  } cases[] = {{1, 0, false}, {2, 1, false}, {3, 0, true}, {3, 0, false}};
  int seq = 300;
  for (const Case& c : cases) {
    NotificationLog::Clear();
    auto report = std::make_shared<uiadaptor::MessageReadedReportNotification>();
    report->seq = ++seq;
    report->session_id = 902;
    report->latest_readed_message_id = c.reported;
    report->unreadmsg_cnt = c.unread;
    threads().PushNotification(report);
    DrainPushes();
    // The acknowledgement goes out whether or not the report is applied, so it is checked in every
    // case.
    EXPECT_EQ(script().Details("1108").back(), std::to_string(seq));
    const auto reports = SessionReports();
    EXPECT_EQ(reports.size(), c.applied ? 1u : 0u) << c.reported;
    if (c.applied && !reports.empty()) {
      EXPECT_EQ(reports[0].unread_message_count, 0);
      EXPECT_EQ(reports[0].local_last_read_message_id, 3);
    }
  }
  // A report of a session not cached is acknowledged all the same.
  auto stray = std::make_shared<uiadaptor::MessageReadedReportNotification>();
  stray->seq = 999;
  stray->session_id = 4711;
  stray->latest_readed_message_id = 9;
  threads().PushNotification(stray);
  DrainPushes();
  EXPECT_EQ(script().Details("1108").back(), "999");
}

TEST_F(Messaging, MediaOfAPushAlreadyInTheRegistryIsNotFetchedAgain) {
  // A usable token is on offer, so a missing token can't be the reason why the running transfer is
  // left alone.
  script().oss_token = [](int, int, uiadaptor::GetAliyunOssTokenRsp& reply) {
    reply.m_rcode = 0;
    reply.oss_token.accessKeyId = "id";
    reply.oss_token.accessKeySecret = "secret";
    reply.oss_token.securityToken = "token";
    reply.oss_token.expire_seconds = 3600;
    return 0;
  };
  ASSERT_TRUE(client_.adaptor->SetActiveSession(903));
  uiadaptor::MsgData running;
  // Enters busy.jpg as a transfer already running at 19, before the push names the same file.
  threads().TransferManager().SetTransferMessage("busy.jpg", 19, running);
  auto push = Push(903, 1, kPeer, 9001, 4);
  push->msg_data.contents = {ImageItem("busy.jpg"), ImageItem("later.jpg")};
  // A progress value arriving with the message says nothing about this client's own download; the
  // event must show 0 instead.
  push->msg_data.media_transfer_progress = 55;
  threads().PushNotification(push);
  DrainPushes();
  const auto events = MessageEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->msg_data.media_transfer_progress, 0);
  EXPECT_EQ(Rows(903).size(), 1u) << "stored and reported all the same";
  EXPECT_EQ(threads().TransferManager().GetTransferStatus("busy.jpg"), 19) << "the other transfer's entry stays";
}

// 100002 posted in process: refused, unanswered, accepted with and without
// changed companies.
TEST_F(Messaging, TheAsynchronousSignIn) {
  // Posts one sign-in and returns after it was carried out, so its effects can be checked right
  // away. The phases below build on each other and can't be reordered.
  auto post = [&](int uid) {
    auto request = std::make_shared<uiadaptor::AsyncLoginRequest>();
    request->account = "13800000001";
    request->password = "fedcba9876543210fedcba9876543210";
    request->uid = uid;
    threads().PostMessageRequest(request);
    DrainPosts();
  };
  // Accepted with the same companies: no 11101; accepted with a new one: one.
  post(kOwnUid);
  EXPECT_EQ(client_.adaptor->Routines()->GetLoginConnectionStatus(), 0);
  EXPECT_EQ(NotificationLog::CountType(11101), 0);
  EXPECT_GT(cache().GetCurrentLogonUser().last_logon_datetime, 0);
  {
    // The script is shared with the client's threads, so its fields are changed under its mutex.
    std::lock_guard<std::mutex> hold(script().mutex);
    script().companies.push_back({9, 0, "Other", ""});
  }
  post(kOwnUid);
  EXPECT_EQ(NotificationLog::CountType(11101), 1);
  EXPECT_EQ(cache().GetCurrentCompanyIds(), (std::vector<int>{7, 9}));
  const std::string log = ReadTree(client_.home.path());
  // The password is this half written twice. Searching for the half also finds a copy that was cut
  // short.
  EXPECT_EQ(log.find("fedcba9876543210"), std::string::npos) << "no log holds the password";

  // Unanswered: offline, and the reconnection thread is woken (it tries a relogin).
  {
    std::lock_guard<std::mutex> hold(script().mutex);
    script().down = true;
    script().connected = false;
  }
  // Taken before the post, and summed over both kinds of attempt, because the reconnection thread
  // may use either one.
  const int relogins = script().Count("connect") + script().Count("reconnect");
  post(kOwnUid);
  EXPECT_TRUE(script().WaitCount("reconnect", 1, Scaled(10000)) ||
              script().Count("connect") + script().Count("reconnect") > relogins);
  const int status = client_.adaptor->Routines()->GetLoginConnectionStatus();
  // Both values are accepted, since the reconnection thread is at work while the status is read.
  EXPECT_TRUE(status == 1 || status == 2) << status;

  // Refused: a status change of the own uid with the code as reason, then signed out for good.
  {
    std::lock_guard<std::mutex> hold(script().mutex);
    script().down = false;
    script().login_rcode = -1002;
  }
  NotificationLog::Clear();
  post(kOwnUid);
  bool seen = false;
  for (const auto& n : NotificationLog::All()) {
    auto s = std::dynamic_pointer_cast<uiadaptor::UserStatusChangeNotification>(n);
    // Other status notifications may be in the log too, so the loop searches for one that names a
    // single user and matches uid, status and reason together.
    if (!s || s->user_status_list.size() != 1) continue;
    const auto& e = s->user_status_list[0];
    if (e.uid == kOwnUid && e.status == 0 && e.reason == -1002) seen = true;
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(client_.adaptor->Routines()->GetLoginConnectionStatus(), 3);
}

}  // namespace

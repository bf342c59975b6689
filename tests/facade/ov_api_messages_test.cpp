// COvAPI's chat messages in-process: sending numbered from the marks, the
// echoes of own messages, received messages and their separators, session
// lists, and history requests that fail or ask for nothing. The window
// manager records in place; the adaptor runs without a server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../platform/image/image_fixtures.h"
#include "facade/ov_api.h"
#include "facade/recording_session_wnd_manager.h"
#include "facade/session_data_store.h"
#include "platform/codepage/utf8.h"

namespace {

using Call = RecordingSessionWndManager::Call;

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

// 7 is the uid the API takes as its own, so a notification sent from 7 is treated as an echo of an
// own message. kPeer serves both as the id of the two-person session and as the sender's uid of
// that session.
constexpr int kOwn = 7;
constexpr int64_t kPeer = 42;
constexpr int64_t kGroup = 80;
constexpr int64_t kMinute = 60000;
// Message times are in milliseconds, the unit of kMinute, so kT0 + 5000 is five seconds later.
constexpr int64_t kT0 = 1700000000000;

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(api_.Init(W(home_.path), L"", L"", false, false), 0);
    api_.SetOwnUid(kOwn);
    api_.SetTempPath(W(home_ / "temp"));
    api_.SetSessionDataStore(&SessionDataStore::GetInstance());
    api_.SetSessionWndManager(&manager_);
  }
  void TearDown() override {
    // The store is one instance for the whole process and outlives the fixture. Sessions left in
    // it would hand their marks and messages to the next test.
    api_.Shutdown();
    for (auto key : {std::make_pair(kPeer, 1), std::make_pair(kGroup, 2), std::make_pair(int64_t{90}, 2)})
      SessionDataStore::GetInstance().Remove(key.first, key.second);
  }
  // Feeds a connected status through the static thunk, then polls the offline flag for up to 2000
  // x 10 ms = 20 s, because the flag may turn after the thunk has returned. The ASSERT leaves only
  // this helper; a test that calls it runs on after a failure.
  void GoOnline() {
    auto n = std::make_shared<uiadaptor::ConnectionStatusChangeNotification>();
    n->connection_status = 0;  // connected
    COvAPI::NotificationThunk(n);
    for (int i = 0; i < 2000 && api_.GetOfflineFlag() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(api_.GetOfflineFlag(), 0);
  }
  // Gets or makes the session's data and overwrites its last marks. They are the base for
  // numbering the next message and for the separator's time gap, so marks of (105, 2) make the
  // next own message 105-3. Arguments left out reset their mark to 0.
  std::shared_ptr<CSessionData> Data(int64_t id, int type, int msg_id = 0, int seq = 0, int64_t time = 0) {
    auto data = SessionDataStore::GetInstance().GetOrCreate(id, type);
    SessionMessageMarks last;
    last.msg_id = msg_id;
    last.unsent_seq = seq;
    last.value = time;
    data->SetLastMarks(last);
    return data;
  }
  // Empties the record as it returns it, so each check sees just the calls made since the previous
  // TakeCalls. A test that skips a check carries those calls into the next one.
  std::vector<Call> TakeCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Call> out;
    out.swap(calls_);
    return out;
  }

  // Members are destroyed in reverse order. The manager goes first and its callback uses mu_ and
  // calls_, so both must stay declared above it. api_ outlives the manager it was given, which is
  // why Shutdown has to run in TearDown, while the manager still exists.
  fixtures::TempDir home_;
  COvAPI api_;
  std::mutex mu_;
  std::vector<Call> calls_;  // guarded by mu_
  RecordingSessionWndManager manager_{[this](const Call& c) {
                                        std::lock_guard<std::mutex> lock(mu_);
                                        calls_.push_back(c);
                                      },
                                      true};
};

// The marks stay at their defaults, which makes the send number the message. A copy that already
// carries marks is taken as a resend.
CSessionMessage Text(int64_t id, const std::wstring& text) {
  CSessionMessage m;
  m.id = id;
  m.two_person = 1;
  CSessionMessagePart part;
  part.kind = MESSAGE_PART_TEXT;
  part.text = text;
  m.parts.push_back(part);
  return m;
}

// A two-person session (type 1) is named by two_man and a multi-person one (type 2) by sid;
// callers pass 0 for the other. A null text leaves the contents empty, for a message without parts
// or for a caller that appends a file item. Echo tests set the pre_msg fields themselves.
uiadaptor::MessageDataNotification Pushed(int type, int sid, int two_man, int from, int64_t time, int msg_id,
                                          const char* text = "hello", int status = 0) {
  uiadaptor::MessageDataNotification n;
  uiadaptor::MsgData& r = n.msg_data;
  r.session_type = type;
  r.session_id = sid;
  r.two_man_session_id = two_man;
  r.msg_from_uid = from;
  r.msg_update_time = time;
  r.msg_id = msg_id;
  r.sending_status = status;
  if (text != nullptr) {
    auto item = std::make_shared<uiadaptor::MessageContentBase>();
    item->text = text;
    r.contents.push_back(item);
  }
  return n;
}

TEST(LocalIds, AreTheServersIdAndTheLocalSequence) {
  EXPECT_EQ(COvAPI::LocalIdOf(105, 3), L"msg-105-3");
  EXPECT_EQ(COvAPI::LocalIdOf(0, 0), L"msg-0-0");
  EXPECT_EQ(COvAPI::LocalIdOf(-7, 2147483647), L"msg--7-2147483647");
  // The smallest int is written as a subtraction because 2147483648 alone does not fit an int. The
  // minus sign of the id follows the separating dash, hence the double dash.
  EXPECT_EQ(COvAPI::LocalIdOf(-2147483647 - 1, 10), L"msg--2147483648-10");
}

TEST_F(MessagesTest, SendingIsRefusedOfflineAndWithoutSessionData) {
  CSessionMessage m = Text(kPeer, L"hi");
  Data(kPeer, 1, 105, 2);
  // A send that succeeds returns 0 as well, so the result alone does not show the refusal. The
  // empty call list and the missing queue entry do; with marks (105, 2) an accepted message would
  // have been queued as 105-3.
  EXPECT_EQ(api_.OnSendSessionMessage(m), 0);  // offline until the connection reports
  EXPECT_TRUE(TakeCalls().empty());
  CSessionMessage found;
  EXPECT_FALSE(SessionDataStore::GetInstance().GetOrCreate(kPeer, 1)->FindSendingMessage(105, 3, found));

  GoOnline();
  // Removed once the connection is up, so that the missing session data is the one reason left for
  // the refusal, which has its own value, -2.
  SessionDataStore::GetInstance().Remove(kPeer, 1);
  EXPECT_EQ(api_.OnSendSessionMessage(m), -2);
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(MessagesTest, ANewMessageIsNumberedFromTheLastMarksShownAndQueued) {
  GoOnline();
  auto data = Data(kPeer, 1, 105, 2);
  // The window stays open for the rest of the test, so an empty call list further down means that
  // nothing was shown, not that there was no window to show it in.
  manager_.OpenSessionWnd(kPeer, 1);
  CSessionMessage m = Text(kPeer, L"hi");
  ASSERT_EQ(api_.OnSendSessionMessage(m), 0);
  std::vector<Call> calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "AddMessages");
  EXPECT_FALSE(calls[0].history);
  ASSERT_EQ(calls[0].messages.size(), 1u);
  EXPECT_EQ(calls[0].messages[0].marks.local_id, L"msg-105-3");
  // An own message is shown as done at once, before any echo. That is why a later echo with the
  // status sent has nothing to change.
  EXPECT_EQ(calls[0].messages[0].marks.status, SESSION_MESSAGE_DONE);
  CSessionMessage queued;
  ASSERT_TRUE(data->FindSendingMessage(105, 3, queued));
  EXPECT_EQ(queued.marks.local_id, L"msg-105-3");
  // Taking the entry out matters for the resend below: finding 105-3 again then proves that the
  // resend queued it.
  ASSERT_TRUE(data->RemoveSendingMessage(105, 3));

  // A resend keeps its numbers and shows nothing new.
  CSessionMessage resend = queued;
  ASSERT_EQ(api_.OnSendSessionMessage(resend), 0);
  EXPECT_TRUE(TakeCalls().empty());
  ASSERT_TRUE(data->FindSendingMessage(105, 3, queued));
  ASSERT_TRUE(data->RemoveSendingMessage(105, 3));

  // A file card is numbered and queued, never shown.
  CSessionMessage card;
  card.id = kPeer;
  card.two_person = 1;
  card.kind = SESSION_MESSAGE_FILE_CARD;
  SessionMessageMarks last;
  data->GetLastMarks(last);  // the adaptor's reply may have moved them
  ASSERT_EQ(api_.OnSendSessionMessage(card), 0);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(data->FindSendingMessage(last.msg_id, last.unsent_seq + 1, queued));
  EXPECT_EQ(queued.kind, SESSION_MESSAGE_FILE_CARD);
}

// The state in the sending list and the status of the echo together decide what the window is
// told. A failed message that was sent after all is removed and added again under its server id;
// other changes update the shown entry under its old local id.
TEST_F(MessagesTest, EchoesOfOwnMessagesTurnTheirShownState) {
  struct Case {
    int was;       // the state the sending list holds
    int status;    // the echo's sending status
    std::vector<std::string> calls;
    int shown_state;  // of the last call
    bool still_sending;
  };
  // A repeated failure is still reported, while a done message echoed as sent causes no call. The
  // status sending keeps the entry in the sending list; sent and send failed take it out.
  const Case cases[] = {
      {SESSION_MESSAGE_FAILED, uiadaptor::SENDING_STATUS_SENT, {"RemoveMessage", "AddMessages"}, 3, false},
      {SESSION_MESSAGE_FAILED, uiadaptor::SENDING_STATUS_SEND_FAILED, {"UpdateMessageState"}, 2, false},
      {SESSION_MESSAGE_DONE, uiadaptor::SENDING_STATUS_SENDING, {"UpdateMessageState"}, 1, true},
      {SESSION_MESSAGE_SENDING, uiadaptor::SENDING_STATUS_SENT, {"UpdateMessageState"}, 3, false},
      {SESSION_MESSAGE_DONE, uiadaptor::SENDING_STATUS_SENT, {}, 0, false},
  };
  manager_.OpenSessionWnd(kPeer, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "was " << c.was << " status " << c.status);
    auto data = Data(kPeer, 1, 105, 3, kT0);
    CSessionMessage sent = Text(kPeer, L"hi");
    sent.marks.msg_id = 105;
    sent.marks.unsent_seq = 3;
    sent.marks.local_id = L"msg-105-3";
    sent.marks.status = c.was;
    data->AddSendingMessage(sent);
    // The echo has its own server id, 110, and finds the queued message through the pre_msg pair
    // (105, 3), which must equal the marks of the entry. It comes 5 s after the last marks, under
    // the minute that would put a separator into AddMessages.
    auto echo = Pushed(1, 0, kPeer, kOwn, kT0 + 5000, 110, "hi", c.status);
    echo.msg_data.pre_msg_id = 105;
    echo.msg_data.pre_msg_unsent_seq = 3;
    ASSERT_EQ(api_.OnRecvSessionMessage(echo), 0);
    const std::vector<Call> calls = TakeCalls();
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].name, c.calls[i]);
    // shown_state is compared for UpdateMessageState only. With AddMessages the state travels in
    // the marks of the message and is checked there.
    if (!calls.empty() && calls.back().name == "UpdateMessageState") {
      EXPECT_EQ(calls.back().local_id, L"msg-105-3");
      EXPECT_EQ(calls.back().state, c.shown_state);
    }
    if (!calls.empty() && calls.back().name == "AddMessages") {
      EXPECT_EQ(calls[0].local_id, L"msg-105-3");
      ASSERT_EQ(calls.back().messages.size(), 1u);
      EXPECT_EQ(calls.back().messages[0].marks.local_id, L"msg-110-0");
      EXPECT_EQ(calls.back().messages[0].marks.status, SESSION_MESSAGE_DONE);
    }
    CSessionMessage left;
    EXPECT_EQ(data->FindSendingMessage(105, 3, left), c.still_sending);
    // The last marks move to the echo's id and time in each case, also when the window is told
    // nothing.
    SessionMessageMarks last;
    data->GetLastMarks(last);
    EXPECT_EQ(last.msg_id, 110);
    EXPECT_EQ(last.value, kT0 + 5000);
    // Each case needs fresh session data. The case that stays in the sending list would otherwise
    // leave its 105-3 entry for the next one.
    SessionDataStore::GetInstance().Remove(kPeer, 1);
  }

  // A file message in the sending list is left as it is.
  auto data = Data(kPeer, 1, 105, 3);
  CSessionMessage card;
  card.kind = SESSION_MESSAGE_FILE_CARD;
  card.marks.msg_id = 105;
  card.marks.unsent_seq = 3;
  data->AddSendingMessage(card);
  // The numbers match and the status is sent, which takes a text message out of the list. The kind
  // of the queued entry makes the difference here.
  auto echo = Pushed(1, 0, kPeer, kOwn, kT0, 110, "x", uiadaptor::SENDING_STATUS_SENT);
  echo.msg_data.pre_msg_id = 105;
  echo.msg_data.pre_msg_unsent_seq = 3;
  ASSERT_EQ(api_.OnRecvSessionMessage(echo), 0);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(data->FindSendingMessage(105, 3, card));
}

TEST_F(MessagesTest, ReceivedMessagesShowInTheirOpenWindowWithSeparatorsWhereDue) {
  auto two = Data(kPeer, 1, 100, 0, kT0);
  auto group = Data(kGroup, 2, 300, 0, kT0);
  manager_.OpenSessionWnd(kPeer, 1);
  manager_.OpenSessionWnd(kGroup, 2);

  struct Case {
    uiadaptor::MessageDataNotification n;
    int result;
    size_t shown;  // entries of the one AddMessages call (0: no call)
    bool separator;
  };
  // The order of the rows matters, since each message is measured against the marks left by the
  // one before. Message 101 at 59 s sets the time to 59 s; 102 at 119 s is then exactly 60 s later
  // and gets a separator, so the limit itself counts.
  const Case cases[] = {
      // Another's message 59 s on: no separator, state 3 even while "sending".
      {Pushed(1, 0, kPeer, 42, kT0 + kMinute - 1000, 101, "a", uiadaptor::SENDING_STATUS_SENDING), 0, 1, false},
      // 60 s after the last one: a separator first.
      {Pushed(1, 0, kPeer, 42, kT0 + 2 * kMinute - 1000, 102), 0, 2, true},
      // Older than the last marks' time: never a separator.
      {Pushed(1, 0, kPeer, 42, kT0, 103), 0, 1, false},
      // Without parts: not shown.
      {Pushed(1, 0, kPeer, 42, kT0 + 3 * kMinute, 104, nullptr), 0, 0, false},
      // Type 2 by its session id; types past 4 and closed sessions find no window.
      {Pushed(2, kGroup, 0, 5, kT0 + 10000, 301), 0, 1, false},
      {Pushed(7, kGroup, 0, 5, kT0, 302), -1, 0, false},
      {Pushed(1, 0, 43, 43, kT0, 1), -1, 0, false},
      {Pushed(2, 81, 0, 5, kT0, 1), -1, 0, false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(api_.OnRecvSessionMessage(c.n), c.result);
    const std::vector<Call> calls = TakeCalls();
    ASSERT_EQ(calls.size(), c.shown > 0 ? 1u : 0u);
    if (c.shown == 0) continue;
    EXPECT_EQ(calls[0].name, "AddMessages");
    EXPECT_FALSE(calls[0].history);
    ASSERT_EQ(calls[0].messages.size(), c.shown);
    const CSessionMessage& m = calls[0].messages.back();
    EXPECT_EQ(m.marks.local_id, COvAPI::LocalIdOf(c.n.msg_data.msg_id, 0));
    EXPECT_EQ(m.marks.status, SESSION_MESSAGE_DONE);
    EXPECT_FALSE(m.from_me);
    // With one entry, front and back are the same message, so this also checks that a message
    // without a separator is not itself of the system kind.
    EXPECT_EQ(calls[0].messages.front().kind == SESSION_MESSAGE_SYSTEM, c.separator);
  }
  SessionMessageMarks last;
  // Message 104 was not shown, yet it moved the marks. In the group, 302 was rejected for its type
  // and left them at 301.
  two->GetLastMarks(last);
  EXPECT_EQ(last.msg_id, 104);
  EXPECT_EQ(last.value, kT0 + 3 * kMinute);
  group->GetLastMarks(last);
  EXPECT_EQ(last.msg_id, 301);
  // What the window showed is recorded in the session's data.
  EXPECT_EQ(two->GetMessages().size(), 4u);
}

// The card is found by the pre_msg pair, as msg-90-1, not by the id of the new message. A fetched
// file and a resumed upload modify that card; an offer or a failed transfer adds an entry of its
// own.
TEST_F(MessagesTest, AReceivedFileReplacesItsCardOnlyForATransferUnderWay) {
  Data(kPeer, 1, 100, 0, kT0);
  manager_.OpenSessionWnd(kPeer, 1);
  struct Case {
    const char* what;
    int type;
    int from;
    int status;
    bool resumed;
    bool file_item;
    const char* call;  // the one call, or "" for none
    int shown_state;   // AddMessages
  };
  const Case cases[] = {
      {"still under way", uiadaptor::MSG_TYPE_FILE, 42, uiadaptor::SENDING_STATUS_RECEIVING, false, true, "", 0},
      {"no file item", uiadaptor::MSG_TYPE_FILE, 42, uiadaptor::SENDING_STATUS_RECEIVED, false, false, "", 0},
      {"fetched", uiadaptor::MSG_TYPE_FILE, 42, uiadaptor::SENDING_STATUS_RECEIVED, false, true, "ModifyCardInfo", 0},
      {"offered", uiadaptor::MSG_TYPE_FILE, 42, uiadaptor::SENDING_STATUS_NONE, false, true, "AddMessages",
       SESSION_MESSAGE_DONE},
      {"an upload resumed", uiadaptor::MSG_TYPE_FILE, kOwn, uiadaptor::SENDING_STATUS_SENT, true, true,
       "ModifyCardInfo", 0},
      {"an upload failed", uiadaptor::MSG_TYPE_FILE, kOwn, uiadaptor::SENDING_STATUS_SEND_FAILED, false, true,
       "AddMessages", SESSION_MESSAGE_FAILED},
      {"a direct transfer failed", uiadaptor::MSG_TYPE_DIRECT_FILE, 42, uiadaptor::SENDING_STATUS_RECEIVE_FAILED, false,
       true, "AddMessages", SESSION_MESSAGE_FAILED},
  };
  int msg_id = 101;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The time equals that of the last marks, so no separator joins the entry and AddMessages
    // carries exactly one message. Without a file item the message still has a text part, so the
    // case tests a file type with the wrong content, not an empty message.
    auto n = Pushed(1, 0, kPeer, c.from, kT0, msg_id++, c.file_item ? nullptr : "a text", c.status);
    n.msg_data.msg_type = c.type;
    n.msg_data.pre_msg_id = 90;
    n.msg_data.pre_msg_unsent_seq = 1;
    n.msg_data.if_file_continues_upload = c.resumed;
    if (c.file_item) {
      auto file = std::make_shared<uiadaptor::MessageContentFile>();
      file->file_url = "file-id";
      file->original_file_name = "a.txt";
      file->file_size = 10;
      n.msg_data.contents.push_back(file);
    }
    // The result is 0 even where nothing is shown, so the recorded calls are what tells the cases
    // apart.
    EXPECT_EQ(api_.OnRecvSessionMessage(n), 0);
    const std::vector<Call> calls = TakeCalls();
    if (std::string(c.call).empty()) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, c.call);
    if (calls[0].name == "ModifyCardInfo") {
      EXPECT_EQ(calls[0].local_id, L"msg-90-1");
    }
    if (calls[0].name == "AddMessages") {
      ASSERT_EQ(calls[0].messages.size(), 1u);
      EXPECT_EQ(calls[0].messages[0].marks.status, c.shown_state);
    }
  }
}

TEST_F(MessagesTest, SessionListsReachSlotThreeAndChangedMembersReachTheirSessions) {
  std::mutex mu;
  std::vector<std::vector<CRecentSessionItem>> lists;
  api_.SessionListHandler.Set([&](const std::vector<CRecentSessionItem>& items, int clear) {
    EXPECT_EQ(clear, 0);
    std::lock_guard<std::mutex> lock(mu);
    lists.push_back(items);
  });
  manager_.OpenSessionWnd(kGroup, 2);
  uiadaptor::SessionDataNotification n;
  n.session_list.resize(4);
  n.session_list[0].session_type = 1;
  n.session_list[0].two_man_session_id = kPeer;
  n.session_list[0].muti_persion_session_uid_list = {kOwn, static_cast<int>(kPeer)};
  n.session_list[1].session_type = 2;
  n.session_list[1].session_id = kGroup;
  n.session_list[1].message_type = uiadaptor::MSG_TYPE_MEMBERS_JOINED;
  n.session_list[1].muti_persion_session_uid_list = {kOwn, 5, 6};
  n.session_list[2].session_type = 2;  // no members: no row
  n.session_list[2].session_id = 90;
  n.session_list[2].message_type = uiadaptor::MSG_TYPE_SESSION_RENAMED;
  n.session_list[3].session_type = 2;  // renamed, closed: nothing restarts
  n.session_list[3].session_id = 91;
  n.session_list[3].message_type = uiadaptor::MSG_TYPE_SESSION_RENAMED;
  n.session_list[3].muti_persion_session_uid_list = {kOwn, 5};
  EXPECT_EQ(api_.OnChangeSessionList(n), 0);
  {
    // The lists are read right after the call without waiting, so the test relies on the slot
    // having run before OnChangeSessionList returns.
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 3u);
    // A key is the type and the id joined by an underscore. For type 1 the id is
    // two_man_session_id, since session_id was not set on that row.
    EXPECT_EQ(lists[0][0].key, L"1_42");
    EXPECT_EQ(lists[0][1].key, L"2_80");
    EXPECT_EQ(lists[0][2].key, L"2_91");
  }
  const std::vector<Call> calls = TakeCalls();
  // Joined members restart the window of session 80, which is open. The renamed session 91 has no
  // window, and its row still reached the slot.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "RestartWndInit");
  EXPECT_EQ(calls[0].session_id, kGroup);
  std::shared_ptr<CSessionData> data;
  ASSERT_TRUE(SessionDataStore::GetInstance().Find(kGroup, 2, data));
  // The members keep the order of the list and include the own uid.
  EXPECT_EQ(data->GetMembers(), (std::vector<int64_t>{kOwn, 5, 6}));

  // Items that all fail call no slot.
  uiadaptor::SessionDataNotification empty;
  empty.session_list.resize(1);
  EXPECT_EQ(api_.OnChangeSessionList(empty), 0);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(lists.size(), 1u);
}

TEST_F(MessagesTest, HistoryPagesThatFailOrAreEmptyChangeNeitherDisplayNorMarks) {
  EXPECT_EQ(api_.OnGetHistoryMessage(nullptr), -1);
  manager_.OpenSessionWnd(kPeer, 1);
  auto data = Data(kPeer, 1, 100, 0, kT0);
  struct Case {
    int method;
    bool failed;
    std::vector<std::string> calls;
  };
  // Nobody is signed in: the store read fails; the store and server read
  // gives an empty page, fewer than asked, so older pages end; any other
  // method asks for nothing.
  const Case cases[] = {{2, true, {}}, {3, false, {"HideHistoryButton"}}, {7, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    HistoryRequest q;
    q.session_id = kPeer;
    q.session_type = 1;
    q.count = 10;
    q.method = c.method;
    std::vector<CSessionMessage> page;
    SessionMessageMarks first, last;
    // LoadHistoryMessages returns true for a failure, so an empty page with false means that the
    // read worked and found nothing.
    EXPECT_EQ(api_.LoadHistoryMessages(q, page, first, last, c.method), c.failed);
    EXPECT_TRUE(page.empty());
    // The request is handed over with its ownership, hence a copy for each call. A failed read
    // still gives 0 here; just the null request above gives -1.
    EXPECT_EQ(api_.OnGetHistoryMessage(std::make_unique<HistoryRequest>(q)), 0);
    std::vector<std::string> names;
    for (const Call& call : TakeCalls()) names.push_back(call.name);
    EXPECT_EQ(names, c.calls);
  }
  SessionMessageMarks marks;
  // Data set the last marks alone, so 0 shows that no page wrote the first marks, and 100 below
  // that none moved the last ones.
  data->GetFirstMarks(marks);
  EXPECT_EQ(marks.msg_id, 0);
  data->GetLastMarks(marks);
  EXPECT_EQ(marks.msg_id, 100);
  EXPECT_TRUE(data->GetMessages().empty());
}

}  // namespace

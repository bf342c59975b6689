// COvUIMain's session operations and the handlers that open windows, in
// process: the test thread is the UI thread (headless), the facade is signed
// in against the chat-server fixture's chat service, and the session-window
// registry makes a small journal window of the test's own for every session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/ov_session_wnd_manager.h"
#include "control/ov_tray_icon_manager.h"
#include "control/ov_ui_main.h"
#include "control/session_wnd_factory.h"
#include "facade/ov_api.h"
#include "facade/ov_ui_event.h"
#include "facade/recent_session_list.h"
#include "facade/session_data_store.h"
#include "facade/transfer_records.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/service_log.h"
#include "tests/control/journal_window.h"
#include "tests/control/signed_in_client.h"
#include "tests/control/small_windows_fixture.h"
#include "view/sel_person_wnd.h"
#include "view/skin_resource.h"

namespace {

namespace pui = platform::ui;
using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::ctrl::COvUIMain;
using orv::winclient::ui::ctrl::ISessionWndController;
using orv::winclient::ui::ctrl::SessionWndFactory;
using orv::winclient::ui::ctrl::SessionWndKind;
using orv::winclient::ui::view::SelectionRecord;
using orv_test::JournalWindow;
using orv_test::SignedInClient;
using orv_test::TheJournal;

// Must equal the uid in the account that SetUpTestSuite gives the server, which checks it after
// the sign-in.
constexpr int64_t kOwn = 1042;
constexpr const char* kDigest = "7c107ff5a06da104c22d25a59a92f1e3";  // "123456" salted

// Looks for a whole line, not a part of one, and says nothing about its place among the others.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

SelectionRecord Record(int64_t id, int type, std::vector<std::pair<std::wstring, int>> persons) {
  SelectionRecord r;
  r.session_id = id;
  r.session_type = type;
  r.persons = std::move(persons);
  return r;
}

// Goes through asString so that ids sent as JSON numbers and as strings both work. Text that is no
// number makes stoll throw.
std::vector<int64_t> Ids(const Json::Value& list) {
  std::vector<int64_t> out;
  for (const Json::Value& v : list) out.push_back(std::stoll(v.asString()));
  return out;
}

class UiMainSessions : public orv_test::SmallWindows {
 protected:
  // Signs in once for the suite. The tests therefore share the facade, the registry and the
  // server, and they compare request counts with a count taken beforehand instead of with fixed
  // totals.
  static void SetUpTestSuite() {
    orv_test::SignInSetUp how;
    how.controls = {std::string(R"({"op":"accounts","accounts":{"13800000042":{"digest":")") + kDigest +
                    R"(","uid":1042,"name":"Tester","companies":[{"cid":12,"short_name":"Twelve","is_admin":0}]}}})"};
    // Group 3002 starts with the own user, 5 and 8. The member test can thus add 9, who is
    // outside, and remove 5, who is inside.
    how.data_set = R"({"op":"chat.load","data":{"sessions":[{"session_id":3002,"session_type":2,
      "members":[1042,5,8],"name":"Team","master_id":1042,"create_time":"1700000000000"}]}})";
    how.request_timeout_ms = 5000;
    how.account = L"13800000042";
    how.password = L"123456";
    how.load_organisation = false;
    how.load_sessions = false;
    ASSERT_TRUE(SignedInClient::Start(how));
    COvAPI& api = COvAPI::GetInstance();
    ASSERT_EQ(api.GetOwnUid(), kOwn);
    // The stored sessions, as the panel loads them after the sign-in.
    std::vector<CRecentSessionItem> rows;
    (void)api.GetLatestSessions(rows, static_cast<int>(kOwn));
    // The same maker serves the three kinds, so whatever type a test opens it gets a journal
    // window and no real one.
    for (SessionWndKind kind : {SessionWndKind::kOneToOne, SessionWndKind::kMultiPerson, SessionWndKind::kOther})
      SessionWndFactory::GetInstance().Register(kind, [](int type) -> std::shared_ptr<ISessionWndController> {
        // Read when a window is asked for, not at registration, so a test can switch the failure
        // on in the middle.
        if (MakerFails()) return nullptr;
        return std::make_shared<JournalWindow>(type);
      });
  }
  void SetUp() override {
    SmallWindows::SetUp();
    // The flag is static and outlives the test that set it. Without this line one test's failure
    // mode would reach the next.
    MakerFails() = false;
    (void)TheJournal().Take();
    Control(R"({"op":"reset"})");
  }
  void TearDown() override {
    // The registry outlives the test, so its windows are removed here, before the base class takes
    // down its own part.
    COvSessionWndManager::GetInstance().RemoveAll();
    // An answer that no box took up would otherwise wait for a box of the next test.
    pui::ClearBoxAnswers();
    SmallWindows::TearDown();
  }

  static void Control(const std::string& json) { (void)SignedInClient::Control(json); }
  static std::vector<Json::Value> Received(int cmdid) { return SignedInClient::Received(cmdid); }
  // A static inside a function, so the maker registered for the whole suite can reach it without a
  // fixture object.
  static bool& MakerFails() {
    static bool fails = false;
    return fails;
  }
  static bool Open(int64_t id, int type) { return COvSessionWndManager::GetInstance().HasSessionWnd(id, type); }
  // Gives the texts of the boxes opened since the record was last cleared, oldest first. Other
  // events of a box, such as its answer, are left out.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const Json::Value& e : pui::ServiceUses("box"))
      if (e["what"] == "open") texts.push_back(e["text"].asString());
    return texts;
  }

  COvUIMain& app_ = COvUIMain::GetInstance();
};

TEST_F(UiMainSessions, CreateAndCloseGoThroughTheRegistry) {
  // Nobody chats with himself.
  EXPECT_EQ(app_.CreateSession(kOwn, 1), 0);
  EXPECT_FALSE(Open(kOwn, 1));
  EXPECT_TRUE(TheJournal().Take().empty());

  EXPECT_EQ(app_.CreateSession(7, 1), 0);
  EXPECT_TRUE(Open(7, 1));
  // No company was passed to CreateSession, so the one the contact cache holds for user 7 is
  // expected in the window.
  const int64_t company = COvAPI::GetInstance().ContactCache().GetUserCompanyId(7);
  auto lines = TheJournal().Take();
  // A journal line starts with the type and id of the window, "1_7" for the one-to-one chat with
  // 7, followed by the call it received.
  EXPECT_TRUE(Has(lines, "1_7 SetCompanyID(" + std::to_string(company) + ")")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(Has(lines, "1_7 ShowView(1)"));
  // A second open shows the same window; a given company is kept.
  EXPECT_EQ(app_.CreateSession(7, 1), 0);
  // The whole list is compared, so a second SetCompanyID or a second window would fail here as
  // well.
  EXPECT_EQ(TheJournal().Take(), std::vector<std::string>{"1_7 ShowView(1)"});
  EXPECT_EQ(app_.CreateSession(3002, 2, 12), 0);
  EXPECT_TRUE(Has(TheJournal().Take(), "2_3002 SetCompanyID(12)"));

  EXPECT_EQ(app_.CloseSession(7, 1), 0);
  EXPECT_FALSE(Open(7, 1));
  EXPECT_TRUE(Has(TheJournal().Take(), "1_7 CloseView"));
  EXPECT_EQ(app_.CloseSession(7, 1), 0) << "closing what is not open";

  // The registry could not make the window.
  MakerFails() = true;
  // The maker now returns null. The call reports -1 and must leave no entry for 9 in the registry.
  EXPECT_EQ(app_.CreateSession(9, 1), -1);
  EXPECT_FALSE(Open(9, 1));
  pui::ClearServiceUses();  // the registry's own failure box
}

TEST_F(UiMainSessions, ActiveSessionItemOpensKnownTypesAndRefusesOthers) {
  // A key is the type, an underscore and the id: "2_3002" is session 3002 of type 2. Open takes
  // the two the other way round.
  for (const auto& [key, id, type] : std::vector<std::tuple<std::wstring, int64_t, int>>{
           {L"1_7", 7, 1}, {L"2_3002", 3002, 2}, {L"3_5", 5, 3}, {L"4_6", 6, 4}}) {
    EXPECT_EQ(app_.ActiveSessionItem(key), 0);
    EXPECT_TRUE(Open(id, type)) << platform::WideToUtf8(key);
  }
  EXPECT_TRUE(Boxes().empty());
  const std::string unknown = "未识别的会话类型，请升级到最新版本！";
  // "6_5" is well formed but of a type that is not opened, "abc" has no type at all, and the last
  // key is empty. All three lead to the same box and still return 0.
  for (const wchar_t* key : {L"6_5", L"abc", L""}) {
    pui::ClearServiceUses();
    // Queued before the call because the box is answered while ActiveSessionItem is still running.
    pui::QueueBoxAnswer(pui::BoxAnswer::kOk, platform::Utf8ToWide(unknown));
    const size_t before = COvSessionWndManager::GetInstance().GetCount();
    EXPECT_EQ(app_.ActiveSessionItem(key), 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{unknown}) << platform::WideToUtf8(key);
    EXPECT_EQ(COvSessionWndManager::GetInstance().GetCount(), before) << "no window";
  }
  EXPECT_FALSE(Open(5, 6));
  EXPECT_EQ(pui::UnexpectedBoxes(), 0);
}

TEST_F(UiMainSessions, TwoPersonsChosenInAOneToOneChatMakeAGroupOfThree) {
  // The one-to-one window has to be open first, or there would be nothing to see giving way to the
  // group.
  ASSERT_EQ(app_.CreateSession(7, 1), 0);
  (void)TheJournal().Take();
  const size_t before = Received(1001).size();
  EXPECT_EQ(app_.CreateSessionFromSelection(Record(7, 1, {{L"8", 1}, {L"9", 1}})), 0);
  const auto creates = Received(1001);
  // Fatal, since the next line reads the last request and needs one that this call made.
  ASSERT_EQ(creates.size(), before + 1);
  std::vector<int64_t> members = Ids(creates.back()["member_id_list"]);
  // The own id is taken out wherever it stands, so the comparison below concerns just the order of
  // the others.
  members.erase(std::remove(members.begin(), members.end(), kOwn), members.end());
  EXPECT_EQ(members, (std::vector<int64_t>{8, 9, 7}));
  EXPECT_FALSE(Open(7, 1)) << "the one-to-one window gave way";
  const auto lines = TheJournal().Take();
  EXPECT_TRUE(Has(lines, "1_7 CloseView")) << ::testing::PrintToString(lines);
  // The new session's window, marked new.
  std::string made;
  // The id of the new group is not known beforehand, so it is read from the journal: a window of
  // type 2 that was marked as new.
  for (const std::string& line : lines)
    if (line.rfind("2_", 0) == 0 && line.find(" SetNewSession(1)") != std::string::npos) made = line;
  ASSERT_FALSE(made.empty()) << ::testing::PrintToString(lines);
  // From "2_3105 SetNewSession(1)" substr(2) leaves "3105 SetNewSession(1)", and stoll stops at
  // the space and gives 3105.
  const int64_t session = std::stoll(made.substr(2));
  EXPECT_TRUE(Open(session, 2));
  EXPECT_TRUE(Has(lines, "2_" + std::to_string(session) + " ShowView(1)"));
}

TEST_F(UiMainSessions, ChoicesThatMakeNoNewSession) {
  ASSERT_EQ(app_.CreateSession(7, 1), 0);
  // Counted before the choices below, which must all get by without a create request, including
  // the one that opens a chat.
  const size_t creates = Received(1001).size();
  // Only the partner, only the own user, nothing ticked: nothing to do.
  EXPECT_EQ(app_.CreateSessionFromSelection(Record(7, 1, {{L"7", 1}})), -1);
  EXPECT_EQ(app_.CreateSessionFromSelection(Record(3002, 2, {{L"1042", 1}})), -1);
  EXPECT_EQ(app_.CreateSessionFromSelection(Record(3002, 2, {{L"8", 0}})), -1);
  // One person from a group: the one-to-one chat with him.
  EXPECT_EQ(app_.CreateSessionFromSelection(Record(3002, 2, {{L"8", 1}})), 0);
  // A single person needs no group: the type becomes 1 and the person's id becomes the session id.
  EXPECT_TRUE(Open(8, 1));
  EXPECT_EQ(Received(1001).size(), creates);

  // The server refuses the group: -2, the one-to-one window stays.
  Control(R"({"op":"script","cmdid":1001,"times":1,"reply":[{"cmdid":1002,"type":"im.SessionCreateRsp",
    "body":{"ret_code":-1,"ret_message":"refused"}}]})");
  (void)TheJournal().Take();
  // The choice is the one that made a group in the test above. Here the refusal has to be noticed
  // before the old window is closed.
  EXPECT_EQ(app_.CreateSessionFromSelection(Record(7, 1, {{L"8", 1}, {L"9", 1}})), -2);
  EXPECT_TRUE(Open(7, 1));
  EXPECT_FALSE(Has(TheJournal().Take(), "1_7 CloseView"));
}

TEST_F(UiMainSessions, TickedPersonsJoinAndUntickedOnesLeave) {
  const size_t before = Received(1003).size();
  // One choice with both kinds of change becomes two requests, the joins (change type 1) before
  // the leaves (change type 2).
  EXPECT_EQ(app_.ChangeSessionMembers(Record(3002, 2, {{L"9", 1}, {L"5", 0}})), 0);
  auto changes = Received(1003);
  ASSERT_EQ(changes.size(), before + 2);
  EXPECT_EQ(changes[before]["session_id"].asInt64(), 3002);
  EXPECT_EQ(changes[before]["change_type"].asInt(), 1);
  EXPECT_EQ(Ids(changes[before]["member_id_list"]), std::vector<int64_t>{9});
  EXPECT_EQ(changes[before + 1]["change_type"].asInt(), 2);
  EXPECT_EQ(Ids(changes[before + 1]["member_id_list"]), std::vector<int64_t>{5});
  // Only joins: one request; nothing: none.
  EXPECT_EQ(app_.ChangeSessionMembers(Record(3002, 2, {{L"11", 1}})), 0);
  EXPECT_EQ(app_.ChangeSessionMembers(Record(3002, 2, {})), 0);
  changes = Received(1003);
  // Two requests from the first call, one from the second and none from the empty third make
  // three.
  ASSERT_EQ(changes.size(), before + 3);
  EXPECT_EQ(changes[before + 2]["change_type"].asInt(), 1);
}

TEST_F(UiMainSessions, OnlyDirectTransferOffersOpenTheirWindow) {
  MessageDataItem offer;
  offer.content.id = 7;
  offer.content.session_type = 1;
  // An offer by way of the object store gives 0 and opens nothing. The same offer made direct
  // gives 1 and opens the chat with the sender.
  offer.way = FILE_WAY_OBJECT_STORE;
  EXPECT_EQ(app_.OnFileTransferRequest(offer), 0);
  EXPECT_FALSE(Open(7, 1));
  offer.way = FILE_WAY_DIRECT;
  EXPECT_EQ(app_.OnFileTransferRequest(offer), 1);
  EXPECT_TRUE(Open(7, 1));
  // Another event on the forced-logout handler does nothing.
  EXPECT_EQ(app_.OnForceLogout(COvUIEvent(L"quit_login_later", nullptr)), 0);
  EXPECT_FALSE(app_.IsLoggingOut());
}

// The icons the tray showed, in order, from the moment it was cleared.
struct TrayChanges {
  // Guards the list, because the observer that adds to it need not run on the thread that reads
  // it.
  std::mutex mu;
  std::vector<std::string> icons;
  void Clear() {
    std::lock_guard<std::mutex> lock(mu);
    icons.clear();
  }
  // Returns a copy, so a caller can search it with iterators while further icons are being added.
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mu);
    return icons;
  }
};

TEST_F(UiMainSessions, AnUnreadSessionFlashesTheTrayUntilItIsRead) {
  COvAPI& api = COvAPI::GetInstance();
  // Kept in UTF-8 for the comparison with the recorded icons; the facade gets the same path as
  // wide text.
  const std::string person = orv::winclient::ui::view::SkinPath("headicon/default_person.ico");
  api.SetPath(COvAPI::PATH_DEFAULT_PERSON_ICON, platform::Utf8ToWide(person));
  api.SetPath(COvAPI::PATH_DEFAULT_GROUP_ICON,
              platform::Utf8ToWide(orv::winclient::ui::view::SkinPath("headicon/default_group.ico")));
  auto& tray = orv::winclient::ui::ctrl::COvTrayIconManager::GetInstance();
  // 102 is the normal icon. It shows up as the text "102" among the recorded changes once the
  // flashing has ended.
  ASSERT_EQ(tray.Init(Main().GetHWND(), 102, L"Orvane"), 1);
  TrayChanges changes;
  // Set after Init so that the list starts with the changes made from here on. It holds a
  // reference to the local list of icons.
  pui::SetServiceObserver([&changes](const Json::Value& e) {
    if (e["service"] != "tray" || e["what"] != "modify") return;
    std::lock_guard<std::mutex> lock(changes.mu);
    // An icon comes as a path or as a number. Both are kept as text, so no picture becomes "0".
    changes.icons.push_back(e["icon"].isString() ? e["icon"].asString() : std::to_string(e["icon"].asInt()));
  });
  CRecentSessionList& list = CRecentSessionList::GetInstance();
  list.Clear();
  uint64_t time = 1700000000000;
  // Brings the row for person 7 up to date with the given unread count and posts the handler that
  // looks at the list again.
  auto merge = [&](int unread) {
    CRecentSessionItem item;
    item.key = L"1_7";
    item.title = L"Seven";
    item.unread = unread;
    item.time = ++time;  // a newer copy replaces the row
    std::vector<CRecentSessionItem> items{item};
    (void)list.MergeSessions(items);
    app_.PostSessionListHandler();
  };

  // Unread from 7 (no head image in the cache): no picture and the person icon in turn.
  merge(2);
  // Returns four icons from the first "0" on, or nothing while there are fewer. With "102", "0",
  // person, "0" just three count, so the wait goes on; starting at "0" also makes the result
  // independent of what came before.
  auto flashing = [&] {
    const auto icons = changes.Get();
    const auto first = std::find(icons.begin(), icons.end(), "0");
    return icons.end() - first >= 4 ? std::vector<std::string>(first, first + 4) : std::vector<std::string>();
  };
  ASSERT_TRUE(Until([&] { return !flashing().empty(); }, 20000)) << ::testing::PrintToString(changes.Get());
  EXPECT_EQ(flashing(), (std::vector<std::string>{"0", person, "0", person}));

  // Read elsewhere: the flashing stops and the normal icon is back.
  merge(0);
  // The test for an empty list has to come first, since back() on an empty vector is undefined.
  ASSERT_TRUE(Until([&] { return !changes.Get().empty() && changes.Get().back() == "102"; }, 5000))
      << ::testing::PrintToString(changes.Get());
  // Empties the list for the quiet period, and also lets flashing() find the first "0" of the
  // group instead of one left from the person.
  changes.Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(changes.Get().empty()) << ::testing::PrintToString(changes.Get());

  // A group's unread flashes the group icon.
  CRecentSessionItem group;
  group.key = L"2_3002";
  group.unread = 1;
  group.time = 1800000000000;
  std::vector<CRecentSessionItem> items{group};
  (void)list.MergeSessions(items);
  app_.PostSessionListHandler();
  ASSERT_TRUE(Until([&] { return !flashing().empty(); }, 20000)) << ::testing::PrintToString(changes.Get());
  // Element 0 is the "0" without a picture, so the group icon is element 1.
  EXPECT_EQ(flashing()[1], orv::winclient::ui::view::SkinPath("headicon/default_group.ico"));
  list.Clear();
  // With the list empty nothing is unread any more, and the handler is told so before the tray
  // icon is removed.
  app_.PostSessionListHandler();
  // The observer refers to the local list of icons and must be gone before that list is.
  pui::SetServiceObserver(nullptr);
  (void)tray.RemoveTrayIcon();
}

// Notifications arrive on several facade threads at once while windows are
// open and the UI thread serves the hand-overs.
TEST_F(UiMainSessions, HandlersFanOutFromSeveralThreadsAtOnce) {
  // Both windows are open before the threads start, so the notifications about 7 and 3002 have
  // windows to go to.
  ASSERT_EQ(app_.CreateSession(7, 1), 0);
  ASSERT_EQ(app_.CreateSession(3002, 2), 0);
  std::atomic<int> running{4};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The counter is
    // shared and lives until the joins are done.
    threads.emplace_back([this, t, &running] {
      for (int i = 0; i < 25; ++i) {
        // Each thread stays with one handler for its 25 rounds, so the four different handlers run
        // against each other.
        switch (t) {
          case 0: {
            CRecentSessionItem item;
            item.key = L"2_3002";
            // The time grows with each round, so each copy of the row is newer than the one
            // before.
            item.time = 1900000000000 + static_cast<uint64_t>(i);
            app_.OnSessionList({item}, 0);
            break;
          }
          case 1: {
            UserInfoItem user;
            user.uid = 7;
            user.name = L"Seven " + std::to_wstring(i);
            (void)app_.OnUserStatusList({user});
            break;
          }
          case 2: {
            OrganizationChange change;
            OrgNodeItem person;
            person.id = L"7";
            person.node_index = L"0";
            person.type = ORG_NODE_PERSON;
            person.name = L"Seven";
            change.nodes.push_back(person);
            (void)app_.OnOrganizationChange(change, i == 0 ? 1 : 0);
            break;
          }
          default: {
            MessageContentInfo icon;
            icon.id = 7;
            icon.content_kind = CONTENT_HEAD_ICON;
            app_.OnHeadIconsDownloaded({icon});
            break;
          }
        }
      }
      --running;
    });
  }
  // The test thread is the UI thread and has to go on serving while the workers run. Joining first
  // would block it, and a worker waiting for a hand-over could never finish.
  EXPECT_TRUE(Until([&] { return running.load() == 0; }, 60000));
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(Open(7, 1));
  EXPECT_TRUE(Open(3002, 2));
  // The list belongs to the process, so the rows added here would still be there for later tests.
  CRecentSessionList::GetInstance().Clear();
}

}  // namespace

// The message preview's controller and the panel's two hover openers, in
// process: the preview lists only unread sessions and hides once none is
// left, sits beside the task bar next to the pointer, opens or marks read
// every unread session (against the chat-server fixture), and the tray and
// head-image hovers show, place and hide the preview and the hover card.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "control/ov_message_preview_wnd.h"
#include "control/ov_mini_per_info_wnd.h"
#include "control/ov_session_wnd_manager.h"
#include "control/ov_ui_main.h"
#include "control/popup_placement.h"
#include "control/session_wnd_factory.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/session_keys.h"
#include "platform/ui/automation.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/timers.h"
#include "uiadaptor/ui_adaptor.h"
#include "tests/control/journal_window.h"
#include "tests/control/signed_in_client.h"
#include "tests/control/small_windows_fixture.h"
#include "view/im_list_ui.h"
#include "view/main_wnd.h"
#include "view/mini_per_info_wnd.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvLoginInfo;
using orv::winclient::ui::ctrl::COvMessagePreviewWnd;
using orv::winclient::ui::ctrl::COvMiniPerInfoWnd;
using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::ctrl::COvUIMain;
using orv::winclient::ui::ctrl::SessionWndFactory;
using orv::winclient::ui::ctrl::SessionWndKind;
using orv::winclient::ui::view::CIMListUI;
using orv::winclient::ui::view::CMainWnd;
using orv::winclient::ui::view::CMessagePreviewWnd;

// Two groups of the signed-in user 1001 with one unread message each, "A"
// (3002) newer than "B" (3005): the fixture's message times grow in load
// order, so B is loaded first.
constexpr char kUnreadData[] = R"({"op":"chat.load","data":{
  "sessions":[
    {"session_id":3005,"session_type":2,"members":[1001,1002,1003],"name":"B","master_id":1002,
     "create_time":"1462060800000","messages":[{"from_id":1003,"msg_type":1,"msg_content":"b","msg_time":"1700000100000"}]},

    {"session_id":3002,"session_type":2,"members":[1001,1002,1003],"name":"A","master_id":1002,
     "create_time":"1462060800000","messages":[{"from_id":1002,"msg_type":1,"msg_content":"a","msg_time":"1700000200000"}]}],
  "organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1002,"username":"张三","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1003,"username":"User 3","update_time":"100","belongs_deparmentid_list":[70]}]}]}})";

CRecentSessionItem Row(const std::wstring& key, int unread, uint64_t time, int stick = 0) {
  CRecentSessionItem row;
  row.key = key;
  row.title = key;
  row.unread = unread;
  row.time = time;
  row.stay_on_top = stick;
  return row;
}

struct Popups : SmallWindows {
  COvMessagePreviewWnd* preview = nullptr;
  COvMiniPerInfoWnd* card = nullptr;

  void SetUp() override {
    SmallWindows::SetUp();
    platform::DefaultHeadlessWindows().SetScreenSize(1920, 1080);
    platform::DefaultHeadlessWindows().SetWorkArea(platform::Rect{0, 0, 1920, 1040});
    auto made_card = std::make_unique<COvMiniPerInfoWnd>();
    auto made_preview = std::make_unique<COvMessagePreviewWnd>();
    ASSERT_TRUE(made_card->Create());
    ASSERT_TRUE(made_preview->Create());
    card = made_card.get();
    preview = made_preview.get();
    card->SetLoader([](int64_t, UserInfoItem& out) {
      out.name = L"张三";
      return true;
    });
    COvUIMain::GetInstance().SetPopupsForTest(std::move(made_card), std::move(made_preview));
    CRecentSessionList& list = CRecentSessionList::GetInstance();
    list.Clear();
    list.AddListener(preview, &COvMessagePreviewWnd::OnRecentSessionsChanged);
    COvLoginInfo signed_in;
    signed_in.uid = SignedInClient::kOwnUid;
    Main().SetLoginInfo(signed_in);
  }
  void TearDown() override {
    // A listener call in flight waits for this thread, the UI thread: the
    // handler and the listener go on a thread of their own while it serves.
    std::atomic<bool> removed{false};
    std::thread remover([&] {
      COvAPI::GetInstance().SessionListHandler.Clear();
      CRecentSessionList::GetInstance().RemoveAllListeners();
      removed = true;
    });
    EXPECT_TRUE(Until([&] { return removed.load(); }));
    remover.join();
    CRecentSessionList::GetInstance().Clear();
    COvSessionWndManager::GetInstance().RemoveAll();
    COvUIMain::GetInstance().SetPopupsForTest(nullptr, nullptr);
    Main().SetLoginInfo(COvLoginInfo{});
    platform::DefaultHeadlessWindows().SetWorkArea(platform::Rect{0, 0, 1920, 1080});
    SmallWindows::TearDown();
  }

  CMessagePreviewWnd* PreviewView() { return dynamic_cast<CMessagePreviewWnd*>(ViewOf(preview->GetHWND())); }
  CXMLWnd* CardView() { return ViewOf(card->GetHWND()); }
  CXMLWnd* PanelView() { return ViewOf(Main().GetHWND()); }
  std::vector<std::wstring> PreviewKeys() {
    std::vector<std::wstring> keys;
    CIMListUI* rows = PreviewView()->GetList();
    for (size_t i = 0; i < rows->ItemCount(); ++i)
      keys.push_back(static_cast<orv::winclient::ui::view::CIMListElementUI*>(rows->GetItemAt(static_cast<int>(i)))->GetKey());
    return keys;
  }
  static void Merge(std::vector<CRecentSessionItem> rows) { (void)CRecentSessionList::GetInstance().MergeSessions(rows); }
  static void PointAt(int x, int y) { pui::DefaultHeadlessBackend().windows().SetCursorPos(x, y); }
  void ClickPreview(const char* name) {
    std::string error;
    ASSERT_TRUE(pui::automation::Click(*PreviewView(), PreviewView()->Find(name), &error))
        << name << ": " << error;
  }
  static int Tray(int64_t show) {
    COvUIEvent event(L"show_msg_preview_wnd", reinterpret_cast<void*>(static_cast<intptr_t>(show)));
    return Main().EventHandler(event);
  }
  static int Hover(CMainWnd::HoverRecord* record) {
    COvUIEvent event(L"show_mini_perinfo_wnd", record);
    return Main().EventHandler(event);
  }
};

TEST_F(Popups, TheListKeepsOnlyUnreadSessionsUnstuckAndEmptiesIntoAHiddenPopup) {
  // The copy handed to the popup: read rows are removed, none is stuck.
  const auto rows = COvMessagePreviewWnd::PreviewRows({Row(L"1_7", 2, 3, 1), Row(L"1_8", 0, 2, 1), Row(L"1_9", -1, 1)});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].state, RECENT_SESSION_ADD_OR_UPDATE);
  EXPECT_EQ(rows[1].state, RECENT_SESSION_REMOVE);
  EXPECT_EQ(rows[2].state, RECENT_SESSION_ADD_OR_UPDATE) << "an unchanged count is not a read row";
  for (const CRecentSessionItem& row : rows) EXPECT_EQ(row.stay_on_top, 0);

  // Two unread sessions (a read one beside them), then both read elsewhere.
  Merge({Row(L"2_3002", 1, 20, 1), Row(L"2_3005", 3, 10), Row(L"1_7", 0, 5)});
  EXPECT_EQ(PreviewKeys(), (std::vector<std::wstring>{L"2_3002", L"2_3005"}));
  preview->ShowView(true);
  ASSERT_TRUE(preview->IsViewShown());
  Merge({Row(L"2_3002", 0, 21), Row(L"2_3005", 0, 11)});
  EXPECT_TRUE(PreviewKeys().empty());
  EXPECT_FALSE(preview->IsViewShown()) << "the empty popup hides itself";
}

TEST_F(Popups, ThePreviewGoesBesideTheTaskBarNextToThePointer) {
  struct Case {
    platform::Rect work;
    pui::Point cursor;
    int left, bottom;  // of a popup 300 x 200
  } cases[] = {
      {{0, 0, 1920, 1040}, {500, 1060}, 350, 1038},               // bar at the bottom, from y 1040
      {{0, 40, 1920, 1080}, {500, 20}, 350, 42 + 200},            // at the top
      {{0, 0, 1880, 1080}, {1900, 900}, 1880 - 300 - 2, 980},     // at the right
      {{0, 0, 1920, 1080}, {500, 1000}, 350, 1078},               // no bar: the screen's edge stands in
  };
  for (const Case& c : cases) {
    platform::DefaultHeadlessWindows().SetWorkArea(c.work);
    PreviewView()->MoveWindow(10, 20, 300, 200);
    PointAt(c.cursor.x, c.cursor.y);
    preview->MoveNearTray();
    const pui::Rect r = PreviewView()->GetWindowRect();
    EXPECT_EQ(r.left, c.left) << c.work.top << "," << c.work.right << "," << c.work.bottom;
    EXPECT_EQ(r.bottom, c.bottom) << c.work.top << "," << c.work.right << "," << c.work.bottom;
    EXPECT_EQ(r.Width(), 300);
  }
}

TEST_F(Popups, TheTrayHoverShowsThePreviewOnlyWithUnreadAndLeavingHidesItOnceThePointerIsOff) {
  PreviewView()->MoveWindow(10, 20, 300, 200);
  PointAt(500, 1060);
  // Nothing unread: nothing shows.
  EXPECT_EQ(Tray(1), 0);
  EXPECT_FALSE(preview->IsViewShown());

  Merge({Row(L"1_7", 1, 1)});
  // Nobody signed in: nothing either.
  Main().SetLoginInfo(COvLoginInfo{});
  EXPECT_EQ(Tray(1), 0);
  EXPECT_FALSE(preview->IsViewShown());
  COvLoginInfo signed_in;
  signed_in.uid = SignedInClient::kOwnUid;
  Main().SetLoginInfo(signed_in);

  EXPECT_EQ(Tray(1), 0);
  ASSERT_TRUE(preview->IsViewShown());
  pui::Rect r = PreviewView()->GetWindowRect();
  EXPECT_EQ(r.bottom, 1038) << "near the tray";
  EXPECT_EQ(r.left + r.Width() / 2, 500);

  // Left towards the popup: it stays while the pointer is on it.
  PointAt(r.left + 10, r.top + 10);
  EXPECT_EQ(Tray(0), 0);
  pui::AdvanceClock(CMessagePreviewWnd::kAutoHideMs * 3);
  EXPECT_TRUE(preview->IsViewShown());
  PointAt(r.left - 50, r.top - 50);
  pui::AdvanceClock(CMessagePreviewWnd::kAutoHideMs);
  EXPECT_FALSE(preview->IsViewShown()) << "hidden at the first tick off the popup";

  // Left elsewhere: hidden at once.
  EXPECT_EQ(Tray(1), 0);
  ASSERT_TRUE(preview->IsViewShown());
  PointAt(5, 5);
  EXPECT_EQ(Tray(0), 0);
  EXPECT_FALSE(preview->IsViewShown());
}

TEST_F(Popups, TheCardGoesBesideThePanelAndAboveTheTaskBar) {
  struct Case {
    pui::Rect panel;
    int y;
    int bar_top;
    pui::Point expected;  // for a card 300 x 200
  } cases[] = {
      {{1500, 100, 1780, 900}, 400, 1040, {1500 - 300 - 6, 400}},  // left of the panel
      {{300, 100, 580, 900}, 400, 1040, {300 - 300 + 300 + 280 + 6, 400}},  // no room left: right of it
      {{301, 100, 580, 900}, 400, 1040, {301 - 300 - 6, 400}},     // just room
      {{1500, 100, 1780, 900}, 900, 1040, {1194, 1040 - 200 - 2}},  // would reach the bar: ends 2 above it
      {{1500, 100, 1780, 900}, 838, 1040, {1194, 838}},             // ends exactly 2 above it
      {{1500, 100, 1780, 900}, 900, 0, {1194, 900}},                // a bar at the top moves nothing
  };
  for (const Case& c : cases) {
    const pui::Point at = orv::winclient::ui::ctrl::PlaceCardBesidePanel(
        c.panel, pui::Rect{0, 0, 300, 200}, pui::Rect{0, c.bar_top, 1920, c.bar_top + 40}, c.y);
    EXPECT_EQ(at.x, c.expected.x) << c.panel.left << " y " << c.y << " bar " << c.bar_top;
    EXPECT_EQ(at.y, c.expected.y) << c.panel.left << " y " << c.y << " bar " << c.bar_top;
  }
}

TEST_F(Popups, HeadImageHoversPlaceTheCardAtMostEvery100MsAndLeavingHidesIt) {
  PanelView()->MoveWindow(1500, 100, 280, 800);
  CardView()->MoveWindow(0, 0, 300, 200);
  CMainWnd::HoverRecord record;
  record.id = 1002;
  record.type = 1;
  record.y = 900;
  // Entering a head image does not show a hidden card; hovering does.
  record.entered = true;
  EXPECT_EQ(Hover(&record), 0);
  EXPECT_FALSE(card->IsViewShown());
  record.entered = false;
  EXPECT_EQ(Hover(&record), 0);
  ASSERT_TRUE(card->IsViewShown());
  pui::Rect r = CardView()->GetWindowRect();
  EXPECT_EQ(r.left, 1500 - 300 - 6);
  EXPECT_EQ(r.bottom, 1038) << "ends 2 above the bar at 1040";
  EXPECT_EQ(record.x, r.left) << "the place is written back";
  EXPECT_EQ(record.y, r.top);
  const uint64_t first = card->Generation();
  EXPECT_EQ(card->GetUserId(), 1002);

  // 50 ms later another person: the card neither moves nor loads.
  pui::SkipClock(50);
  CMainWnd::HoverRecord second = record;
  second.id = 1003;
  second.y = 300;
  EXPECT_EQ(Hover(&second), 0);
  EXPECT_EQ(CardView()->GetWindowRect().top, r.top);
  EXPECT_EQ(card->Generation(), first);
  // 100 ms after the first it does.
  pui::SkipClock(50);
  EXPECT_EQ(Hover(&second), 0);
  EXPECT_EQ(CardView()->GetWindowRect().top, 300);
  EXPECT_GT(card->Generation(), first);
  EXPECT_EQ(card->GetUserId(), 1003);
  // Not a person: ignored.
  pui::SkipClock(200);
  CMainWnd::HoverRecord group = second;
  group.type = 2;
  group.id = 3002;
  group.y = 500;
  EXPECT_EQ(Hover(&group), 0);
  EXPECT_EQ(card->GetUserId(), 1003);
  EXPECT_EQ(CardView()->GetWindowRect().top, 300);

  // Leaving the head image: hidden at the first tick that finds the pointer off the card.
  PointAt(10, 10);
  EXPECT_EQ(Hover(nullptr), 0);
  EXPECT_TRUE(card->IsViewShown());
  pui::AdvanceClock(orv::winclient::ui::view::CMiniPerInfoWnd::kHideTimerMs);
  EXPECT_FALSE(card->IsViewShown());
}

// Against the fixture: the two groups come unread from the server.
struct UnreadPopups : Popups {
  void SetUp() override {
    Popups::SetUp();
    COvAPI::GetInstance().SessionListHandler.Set([](const std::vector<CRecentSessionItem>& items, int clear) {
      if (clear) CRecentSessionList::GetInstance().Clear();
      std::vector<CRecentSessionItem> copy = items;
      (void)CRecentSessionList::GetInstance().MergeSessions(copy);
    });
    ASSERT_TRUE(SignedInClient::Start(kUnreadData));
    static bool registered = false;
    if (!registered) {
      registered = true;
      for (SessionWndKind kind : {SessionWndKind::kOneToOne, SessionWndKind::kMultiPerson, SessionWndKind::kOther})
        SessionWndFactory::GetInstance().Register(kind, [](int type) { return std::make_shared<JournalWindow>(type); });
    }
    (void)TheJournal().Take();
  }
  // Asks the server for the sessions until both groups are listed unread.
  bool BothUnread() {
    (void)COvAPI::GetInstance().WithAdaptor(
        [](uiadaptor::UIAdaptor& adaptor) { adaptor.PostGetLatestSessionsFromNetRequest(); });
    const CRecentSessionList& list = CRecentSessionList::GetInstance();
    // The popup's rows come through the UI thread after the counts.
    return Until([&] {
      return list.GetUnreadCount(3002, 2) > 0 && list.GetUnreadCount(3005, 2) > 0 && PreviewKeys().size() == 2;
    }, 30000);
  }
  static std::vector<int64_t> ReadReports() {
    std::vector<int64_t> ids;
    for (const Json::Value& body : SignedInClient::Received(1107)) ids.push_back(body["session_id"].asInt64());
    return ids;
  }
};

TEST_F(UnreadPopups, LookUpAllOpensEveryUnreadSessionInTheListsOrder) {
  ASSERT_TRUE(BothUnread());
  // The list's order, newest first: A's message is the newer one.
  std::vector<std::string> listed;
  for (const CRecentSessionItem& row : CRecentSessionList::GetInstance().GetSnapshot())
    listed.push_back(platform::WideToUtf8(row.key));
  ASSERT_EQ(listed, (std::vector<std::string>{"2_3002", "2_3005"}));
  preview->ShowView(true);
  ClickPreview("btn_lookup_all");
  std::vector<std::string> opened;
  for (const std::string& line : TheJournal().Take())
    if (line.find(" ShowView(1)") != std::string::npos) opened.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(opened, (std::vector<std::string>{"2_3002", "2_3005"}));
  const CRecentSessionList& list = CRecentSessionList::GetInstance();
  EXPECT_EQ(list.GetUnreadCount(3002, 2), 0);
  EXPECT_EQ(list.GetUnreadCount(3005, 2), 0);
}

TEST_F(UnreadPopups, IgnoreAllReportsBothReadAndWithNothingUnreadAsksNothing) {
  ASSERT_TRUE(BothUnread());
  preview->ShowView(true);
  const size_t before = ReadReports().size();
  ClickPreview("btn_ignore_all");
  const CRecentSessionList& list = CRecentSessionList::GetInstance();
  EXPECT_EQ(list.GetUnreadCount(3002, 2), 0);
  EXPECT_EQ(list.GetUnreadCount(3005, 2), 0);
  std::vector<int64_t> reported;
  ASSERT_TRUE(Until([&] {
    const std::vector<int64_t> all = ReadReports();
    reported.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    return std::count(reported.begin(), reported.end(), 3002) > 0 && std::count(reported.begin(), reported.end(), 3005) > 0;
  }, 30000)) << reported.size() << " read reports";
  // The facade's answer, both read, empties the popup, which hides.
  ASSERT_TRUE(Until([&] { return PreviewKeys().empty(); }, 30000));
  EXPECT_FALSE(preview->IsViewShown());

  // Nothing unread any more: no request.
  preview->ShowView(true);
  const size_t after = ReadReports().size();
  ClickPreview("btn_ignore_all");
  pui::Settle(pui::testing::ScaledMs(500));
  EXPECT_EQ(ReadReports().size(), after);
}

}  // namespace
}  // namespace orv_test

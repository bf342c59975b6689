// The main panel's controller in process: the test thread is the UI thread
// (headless backend, the build's skin), the process's facade is signed in
// at the chat-server fixture, and the panel is fed as start-up wires it
// (its two listeners on the recent-session list and the organisation tree).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/ov_main_wnd.h"
#include "control/ov_org_tree_manager.h"
#include "control/ov_setting_manager.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/session_keys.h"
#include "facade/ui_thread_values.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/loop.h"
#include "platform/ui/service_log.h"
#include "platform/ui/window.h"
#include "platform/uithread/headless_windows.h"
#include "tests/control/main_panel_fixture.h"
#include "tests/platform/ui/ui_fixture.h"
#include "facade/ov_ui_event.h"
#include "view/im_list_ui.h"
#include "view/im_tree_ui.h"
#include "view/main_wnd.h"
#include "view/skin_resource.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using orv::winclient::ui::ctrl::COvLoginInfo;
using orv::winclient::ui::ctrl::COvMainWnd;
using orv::winclient::ui::ctrl::COvOrgTreeManager;
using orv::winclient::ui::ctrl::COvSettingManager;
using orv::winclient::ui::view::CIMListUI;
using orv::winclient::ui::view::CIMTreeUI;
using orv::winclient::ui::view::CMainWnd;
using orv_test::SignedInClient;

std::string N(const std::wstring& s) { return platform::WideToUtf8(s); }

class MainPanel : public pui::testing::UiFixture {
 protected:
  static void SetUpTestSuite() { main_panel_test::SignIn(); }

  // One panel for the process, recorded as the main window so that the
  // workers' hand-overs reach it, with start-up's two listeners.
  static COvMainWnd& Panel() {
    static COvMainWnd* panel = [] {
      auto* p = new COvMainWnd();
      EXPECT_TRUE(p->Create());
      EXPECT_TRUE(RecordMainWindow(p->GetHWND()));
      return p;
    }();
    return *panel;
  }

  void SetUp() override {
    UiFixture::SetUp();
    orv::winclient::ui::view::InitSkinResourceAt(std::string(ORV_BINARY_DIR) + "/skin");
    platform::DefaultHeadlessWindows().SetScreenSize(1920, 1080);
    platform::DefaultHeadlessWindows().SetWorkArea(platform::Rect{0, 0, 1920, 1080});
    pui::ClearBoxAnswers();
    pui::ClearServiceUses();
    CRecentSessionList::GetInstance().AddListener(&Panel(), &COvMainWnd::OnRecentSessionsChanged);
    COvOrgTreeManager::GetInstance().AddListener(&Panel(), &COvMainWnd::OrganizationListener);
  }
  // As the application's end: the listeners go while the UI thread still
  // serves their hand-overs.
  void TearDown() override {
    CRecentSessionList::GetInstance().RemoveAllListeners();
    COvOrgTreeManager::GetInstance().RemoveAllListeners();
    UiFixture::TearDown();
  }

  // Signs the panel in as after a sign-in: Init on a worker while the test
  // thread serves the hand-overs.
  void LoadPanel() {
    Panel().StartInit(true);
    Panel().WaitInit(pui::testing::ScaledMs(30000));
    ASSERT_FALSE(Panel().HasPendingInit());
  }

  static CMainWnd* View() { return dynamic_cast<CMainWnd*>(pui::Window::FromHandle(Panel().GetHWND())); }
  template <class T>
  static T* Find(const char* name) {
    CMainWnd* v = View();
    return v ? dynamic_cast<T*>(v->Find(name)) : nullptr;
  }
  static std::string Text(const char* name) {
    pui::Control* c = Find<pui::Control>(name);
    return c ? c->GetText() : "<none>";
  }
  // Serves the UI thread until `done` holds (real time).
  static bool Until(const std::function<bool()>& done, int limit_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pui::testing::ScaledMs(limit_ms));
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!pui::RunPending()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Runs `work` on a thread of its own while the test thread serves the UI.
  static void OnWorker(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    EXPECT_TRUE(Until([&] { return done.load(); }));
    worker.join();
  }
  // The boxes opened since the test began.
  static std::vector<Json::Value> Boxes() {
    std::vector<Json::Value> open;
    for (const Json::Value& e : pui::ServiceUses("box"))
      if (e["what"].asString() == "open") open.push_back(e);
    return open;
  }
};

TEST_F(MainPanel, AfterSignInThePanelShowsTheSessionsTheTreeAndTheOwnHead) {
  LoadPanel();
  EXPECT_TRUE(Panel().IsSignedIn());
  EXPECT_EQ(View()->GetLoginRecord().signed_in, 1);
  EXPECT_EQ(View()->GetLoginRecord().user_id, 1001);

  auto* sessions = Find<CIMListUI>("imlist_session");
  ASSERT_NE(sessions, nullptr);
  // A fresh user has no stored sessions: the server's list follows the load.
  EXPECT_TRUE(Until([&] { return sessions->ItemCount() == 2u; }));
  EXPECT_NE(sessions->FindItem(L"1_1002"), nullptr);
  EXPECT_NE(sessions->FindItem(L"2_3002"), nullptr);

  auto* tree = Find<CIMTreeUI>("imtree_organization");
  ASSERT_NE(tree, nullptr);
  // Two companies, three departments, 张三 twice, 李四; the signed-in user is not listed.
  std::vector<OrgNodeItem> rows;
  COvOrgTreeManager::GetInstance().CollectAllItems(rows);
  EXPECT_EQ(tree->NodeCount(), rows.size());
  EXPECT_GE(rows.size(), 8u);
  for (const OrgNodeItem& row : rows) EXPECT_NE(tree->FindNode(row.node_index), nullptr) << N(row.node_index);

  EXPECT_EQ(Text("lb_user_nickname"), "Tester");
  EXPECT_EQ(Text("lb_title"), "Acme Full");
}

TEST_F(MainPanel, PlaceWindowTakesAStoredRectInsideTheWorkAreaAndSaveWindowRectWritesIt) {
  CMainWnd* v = View();
  ASSERT_NE(v, nullptr);
  const int width = v->GetWindowRect().Width();
  const int height = v->GetWindowRect().Height();

  struct Case {
    const char* stored;
    pui::Rect expected;
  };
  const Case cases[] = {
      {"100,50,400,650", {100, 50, 400, 650}},
      // Right of the work area, below it, all zero, absent: the default place.
      {"1800,50,2100,650", {1920 - width - 100, 2, 1920 - 100, 2 + height}},
      {"100,900,400,1500", {1920 - width - 100, 2, 1920 - 100, 2 + height}},
      {"0,0,0,0", {1920 - width - 100, 2, 1920 - 100, 2 + height}},
  };
  for (const Case& c : cases) {
    int parts[4] = {0, 0, 0, 0};
    ASSERT_EQ(std::sscanf(c.stored, "%d,%d,%d,%d", &parts[0], &parts[1], &parts[2], &parts[3]), 4);
    ASSERT_EQ(COvSettingManager::GetInstance().SetMainWndRect(parts[0], parts[1], parts[2], parts[3]), 1);
    // From the default size each time.
    ASSERT_TRUE(v->SetWindowPos(pui::ZOrder::kTop, 0, 0, width, height, pui::PosFlag::kNoZOrder));
    Panel().PlaceWindow();
    EXPECT_EQ(v->GetWindowRect(), c.expected) << c.stored;
  }

  // A panel taller than the work area less 100 is cut to it.
  ASSERT_EQ(COvSettingManager::GetInstance().SetMainWndRect(0, 0, 0, 0), 1);
  ASSERT_TRUE(v->SetWindowPos(pui::ZOrder::kTop, 0, 0, width, 1200, pui::PosFlag::kNoZOrder));
  Panel().PlaceWindow();
  EXPECT_EQ(v->GetWindowRect().Height(), 980);
  ASSERT_TRUE(v->SetWindowPos(pui::ZOrder::kTop, 0, 0, width, height, pui::PosFlag::kNoZOrder));

  // Moved to (100,50)-(400,650): the restore rectangle is stored, from a worker too.
  ASSERT_TRUE(v->SetWindowPos(pui::ZOrder::kTop, 100, 50, 300, 600, pui::PosFlag::kNoZOrder));
  std::atomic<bool> saved{false};
  std::thread worker([&] {
    Panel().SaveWindowRect();
    saved = true;
  });
  EXPECT_TRUE(Until([&] { return saved.load(); }));
  worker.join();
  int got[4] = {0, 0, 0, 0};
  ASSERT_TRUE(COvSettingManager::GetInstance().GetMainWndRect(got));
  EXPECT_EQ((std::vector<int>{got[0], got[1], got[2], got[3]}), (std::vector<int>{100, 50, 400, 650}));
  ASSERT_TRUE(v->SetWindowPos(pui::ZOrder::kTop, 0, 0, width, height, pui::PosFlag::kNoZOrder));
}

TEST_F(MainPanel, TheSearchFindsPeopleByTheirKeysAndSessionsByTheirPinyinOnceEach) {
  LoadPanel();
  auto* results = Find<CIMListUI>("imlist_search");
  ASSERT_NE(results, nullptr);
  auto* sessions = Find<CIMListUI>("imlist_session");
  ASSERT_TRUE(Until([&] { return sessions->ItemCount() == 2u; }));

  // Upper case is lowered; 张三 is a person and a recent session: one row.
  EXPECT_EQ(Panel().OnSearchContent(std::make_unique<std::wstring>(L"ZS")), 0);
  ASSERT_EQ(results->ItemCount(), 1u);
  auto* row = results->FindItem(L"1_1002");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetTitleLabel()->GetText(), "张三");
  EXPECT_EQ(row->GetMessageLabel()->GetText(), "努力");
  EXPECT_EQ(row->GetTimeValue(), 0u);

  // The group by the initials of its title's pinyin.
  EXPECT_EQ(Panel().OnSearchContent(std::make_unique<std::wstring>(L"xmz")), 0);
  ASSERT_EQ(results->ItemCount(), 1u);
  EXPECT_NE(results->FindItem(L"2_3002"), nullptr);

  // Nothing found: the view's label, no row.
  EXPECT_EQ(Panel().OnSearchContent(std::make_unique<std::wstring>(L"qqqq")), 0);
  EXPECT_EQ(results->ItemCount(), 0u);
  EXPECT_EQ(Panel().OnSearchContent(nullptr), -1);

  // The event as the view fires it (the text is taken over).
  COvUIEvent typed(L"search_item", new std::wstring(L"zhang"));
  EXPECT_EQ(Panel().EventHandler(typed), 0);
  EXPECT_NE(results->FindItem(L"1_1002"), nullptr);
}

TEST_F(MainPanel, TheSignatureIsSentOnceChangedAndARefusalPutsTheOldTextBack) {
  LoadPanel();
  const size_t before = SignedInClient::Received(17).size();
  // The same text again: no request.
  OnWorker([] { EXPECT_EQ(Panel().OnModifySignature(std::make_unique<std::wstring>(L"mine")), 0); });
  EXPECT_EQ(SignedInClient::Received(17).size(), before);
  EXPECT_EQ(Panel().OnModifySignature(nullptr), -1);

  // Refused: the box (owned by the panel), and the stored text back.
  SignedInClient::Control(R"({"op":"script","cmdid":17,"times":1,"reply":[{"cmdid":18,"type":"im.UpdateUserInfoRsp",
    "body":{"ret_code":-1,"ret_message":"no"}}]})");
  OnWorker([] { EXPECT_EQ(Panel().OnModifySignature(std::make_unique<std::wstring>(L"busy")), 0); });
  ASSERT_EQ(SignedInClient::Received(17).size(), before + 1);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "个性签名更新失败！");
  EXPECT_EQ(boxes[0]["caption"].asString(), "提示");
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), Panel().GetHWND());
  EXPECT_EQ(Text("edt_user_signature"), "mine");

  // Taken: the request carries it and the panel shows it.
  OnWorker([] { EXPECT_EQ(Panel().OnModifySignature(std::make_unique<std::wstring>(L"at lunch")), 0); });
  const auto sent = SignedInClient::Received(17);
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent.back()["personal_sig"].asString(), "at lunch");
  EXPECT_EQ(Text("edt_user_signature"), "at lunch");
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(MainPanel, StickAndUnstickReachTheServerAndARefusalShowsItsBox) {
  LoadPanel();
  const SessionIdentity group(3002, 2);
  EXPECT_EQ(Panel().OnStickTop(&group), 0);
  EXPECT_EQ(Panel().OnUnstickTop(&group), 0);
  const auto pins = SignedInClient::Received(1009);
  ASSERT_GE(pins.size(), 2u);
  EXPECT_EQ(pins[pins.size() - 2]["pinned"].asInt(), 1);
  EXPECT_EQ(pins.back()["pinned"].asInt(), 0);
  EXPECT_TRUE(Boxes().empty());

  // A session the server does not know is refused.
  const SessionIdentity unknown(9999, 2);
  EXPECT_EQ(Panel().OnStickTop(&unknown), 0);
  EXPECT_EQ(Panel().OnUnstickTop(&unknown), 0);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]["text"].asString(), "设置会话置顶失败！");
  EXPECT_EQ(boxes[1]["text"].asString(), "取消会话置顶失败！");
  EXPECT_EQ(Panel().OnStickTop(nullptr), -1);
}

TEST_F(MainPanel, DeletingAsksFirstAndCancelChangesNothing) {
  LoadPanel();
  auto* sessions = Find<CIMListUI>("imlist_session");
  ASSERT_TRUE(Until([&] { return sessions->ItemCount() == 2u; }));
  const SessionIdentity group(3002, 2);
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel);
  EXPECT_EQ(Panel().OnDeleteSessionItem(&group), 0);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "删除该会话项也将会清除该会话所有的聊天记录，您是否要删除该会话项？");
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), Panel().GetHWND());
  EXPECT_EQ(Panel().OnDeleteSessionItem(nullptr), -1);
  // The worker's part: refused by the server, the box from the worker
  // (shown on the UI thread, owned by the panel); then the history goes.
  SignedInClient::Control(R"({"op":"script","cmdid":1107,"times":1,"reply":[{"cmdid":1108,"type":"im.ReportReadedMsgRsp",
    "body":{"ret_code":4294967295,"ret_message":"no"}}]})");
  OnWorker([&] { EXPECT_EQ(Panel().RemoveSessionItem(std::make_unique<SessionIdentity>(group)), -1); });
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1]["text"].asString(), "会话列表项移除失败！");
  EXPECT_EQ(Boxes()[1]["owner"].asUInt64(), Panel().GetHWND());
  EXPECT_FALSE(Boxes()[1].isMember("off_thread"));
  OnWorker([&] { EXPECT_EQ(Panel().RemoveSessionItem(std::make_unique<SessionIdentity>(group)), 0); });
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(MainPanel, HideAndShowSetTheStatusThreadsPollPeriod) {
  LoadPanel();
  ASSERT_NE(COvAPI::GetInstance().GetStatusThreadId(), 0u);
  // Each new period makes the status thread poll at once.
  for (const wchar_t* name : {L"btn_hide", L"btn_show"}) {
    const size_t before = SignedInClient::Received(30).size();
    COvUIEvent event(name, nullptr);
    EXPECT_EQ(Panel().EventHandler(event), 0);
    EXPECT_TRUE(Until([&] { return SignedInClient::Received(30).size() > before; })) << N(name);
  }
}

TEST_F(MainPanel, TheTrayClickShowsThePanelOrOpensNothingWhileUnreadIsTaken) {
  LoadPanel();
  CMainWnd* v = View();
  // A session with unread messages is taken (its count cleared), the panel stays hidden.
  CRecentSessionItem unread;
  unread.key = L"2_3002";
  unread.title = L"项目组";
  unread.unread = 3;
  unread.time = 1800000000000;
  std::vector<CRecentSessionItem> merge{unread};
  OnWorker([&] { (void)CRecentSessionList::GetInstance().MergeSessions(merge); });
  v->ShowWindow(false, false);
  EXPECT_EQ(Panel().OnLClickTrayIcon(1), 0);
  EXPECT_FALSE(v->IsVisible());
  EXPECT_EQ(CRecentSessionList::GetInstance().GetUnreadCount(3002, 2), 0);
  std::wstring key;
  while (CRecentSessionList::GetInstance().GetLastUnReadSession(key, true)) {
  }
  // None left: the panel.
  EXPECT_EQ(Panel().OnLClickTrayIcon(1), 0);
  EXPECT_TRUE(v->IsVisible());
  v->ShowWindow(false, false);
  EXPECT_EQ(Panel().OnOpenMainWnd(1), 0);
  EXPECT_TRUE(v->IsVisible());
  EXPECT_EQ(Panel().OnLClickTrayIcon(7), 0);
}

TEST_F(MainPanel, OwnHeadImagesChangeThePanelsHead) {
  LoadPanel();
  MessageContentInfo other;
  other.sender_uid = 1002;
  EXPECT_EQ(Panel().OnHeadIconsDownloaded({other}), 0);
  const std::string before = Find<pui::Control>("btn_headicon")->GetBkImage().file;
  MessageContentInfo own;
  own.sender_uid = 1001;
  EXPECT_EQ(Panel().OnHeadIconsDownloaded({own}), 0);
  UserInfoItem user;
  ASSERT_TRUE(COvAPI::GetInstance().ContactCache().GetUserInfo(1001, 7, &user));
  EXPECT_EQ(Find<pui::Control>("btn_headicon")->GetBkImage().file, N(user.head_icon.large).empty() ? before : N(user.head_icon.large));
}

}  // namespace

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
#include "support/chat_server_process.h"
#include "tests/platform/ui/ui_fixture.h"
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

std::string N(const std::wstring& s) { return platform::WideToUtf8(s); }
std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

// Company 7 with the departments Dev (70) and Ops (71, below Dev), company 9
// with Sales (90); 张三 (1002) in Dev and Ops, 李四 (1003) in Sales. The
// sessions: the one-to-one chat with 张三 and the group "项目组".
constexpr const char* kDataSet = R"({"op":"chat.load","data":{
  "sessions":[{"session_id":1002,"session_type":1,"members":[1001,1002],"peer_id":1002,"name":"张三","messages":[
      {"from_id":1002,"msg_type":1,"msg_content":"hi","msg_time":"1700000000000"}]},
    {"session_id":3002,"session_type":2,"members":[1001,1002,1003],"name":"项目组","messages":[
      {"from_id":1003,"msg_type":1,"msg_content":"yo","msg_time":"1700000100000"}]}],
  "organizations":[
   {"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"},
      {"cid":7,"pid":71,"name":"Ops","father_department_pid":70,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","signature":"mine","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1002,"username":"张三","signature":"努力","update_time":"100","belongs_deparmentid_list":[70,71]}]},
   {"company":{"cid":9,"full_name":"Beta Full","short_name":"Beta","update_time":"100"},
    "department":[{"cid":9,"pid":90,"name":"Sales","father_department_pid":0,"update_time":"100"}],
    "companyUser":[{"cid":9,"uid":1003,"username":"李四","update_time":"100","belongs_deparmentid_list":[90]}]}]}})";

// The stand-ins of the application's two handlers the panel's load goes
// through: the tree and the list are fed as the application feeds them.
void InstallLoadHandlers(COvAPI& api) {
  api.OrganizationChangeHandler.Set([](const OrganizationChange& change, int full) {
    OrganizationChange copy = change;
    if (full) COvOrgTreeManager::GetInstance().Clear();
    (void)COvOrgTreeManager::GetInstance().ApplyChange(copy);
  });
  api.SessionListHandler.Set([](const std::vector<CRecentSessionItem>& items, int clear) {
    if (clear) CRecentSessionList::GetInstance().Clear();
    std::vector<CRecentSessionItem> copy = items;
    (void)CRecentSessionList::GetInstance().MergeSessions(copy);
  });
}

class MainPanel : public pui::testing::UiFixture {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    folder_ = new std::string((fs::temp_directory_path() / "orv-main-panel-XXXXXX").string());
    ASSERT_NE(mkdtemp(folder_->data()), nullptr);
    for (const char* sub : {"/run", "/home", "/temp"}) ::mkdir((*folder_ + sub).c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (*folder_ + "/run").c_str(), 1);
    server_ = new protocol_test::ChatServerProcess();
    ASSERT_TRUE(server_->Start());
    ASSERT_EQ(server_->Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    ASSERT_EQ(server_->Control(kDataSet)["event"].asString(), "ok");
    COvAPI& api = COvAPI::GetInstance();
    ASSERT_EQ(api.Init(W(*folder_ + "/home"), L"127.0.0.1", std::to_wstring(server_->Port("serverlist")), false, false),
              0);
    api.SetTempPath(W(*folder_ + "/temp"));
    std::wstring error;
    ASSERT_TRUE(api.Login(L"13800000001", L"secret", error, false)) << N(error);
    InstallLoadHandlers(api);
    ASSERT_EQ(COvSettingManager::GetInstance().LoadUserSetting(W(*folder_ + "/setting.ini")), 1);
  }
  static void TearDownTestSuite() {
    CRecentSessionList::GetInstance().RemoveAllListeners();
    COvOrgTreeManager::GetInstance().RemoveAllListeners();
    COvAPI::GetInstance().Shutdown();
    if (server_) {
      EXPECT_TRUE(server_->Stop());
    }
    delete server_;
    server_ = nullptr;
    std::error_code ec;
    if (folder_) fs::remove_all(*folder_, ec);
    delete folder_;
    folder_ = nullptr;
  }

  // One panel for the process, recorded as the main window so that the
  // workers' hand-overs reach it, with start-up's two listeners.
  static COvMainWnd& Panel() {
    static COvMainWnd* panel = [] {
      auto* p = new COvMainWnd();
      EXPECT_TRUE(p->Create());
      EXPECT_TRUE(RecordMainWindow(p->GetHWND()));
      CRecentSessionList::GetInstance().AddListener(p, &COvMainWnd::OnRecentSessionsChanged);
      COvOrgTreeManager::GetInstance().AddListener(p, &COvMainWnd::OrganizationListener);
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
    (void)Panel();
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

  static std::string* folder_;
  static protocol_test::ChatServerProcess* server_;
};

std::string* MainPanel::folder_ = nullptr;
protocol_test::ChatServerProcess* MainPanel::server_ = nullptr;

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

}  // namespace

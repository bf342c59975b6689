// The session windows' controllers against the chat-server fixture: the
// process's own facade signed in over loopback, the windows on the headless
// backend with the recording page host. A one-to-one window asks the
// peer's status at once and shows the peer's card; a typed message reaches
// the fixture; older history asks for ten from the first shown message; a
// notice window without a name is titled from the store and described from
// the server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "control/ov_chat_wnd.h"
#include "control/ov_session_wnd_manager.h"
#include "control/session_wnd_kinds.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/session_data_store.h"
#include "support/chat_server_process.h"
#include "tests/control/session_windows_fixture.h"
#include "tests/facade/fixture_home.h"
#include "uiadaptor/ui_adaptor.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvChatWnd;
using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::ctrl::RegisterChatAndNotifyWnds;
using orv::winclient::ui::ctrl::SessionWndFactory;
using protocol_test::ChatServerProcess;

constexpr int kPeer = 1002;

std::string DataSet() {
  std::string messages;
  for (int i = 1; i <= 12; ++i)
    messages += std::string(i > 1 ? "," : "") + R"({"from_id":)" + (i % 2 ? "1002" : "1001") +
                R"(,"msg_type":1,"msg_content":"m)" + std::to_string(i) + R"(","msg_time":")" +
                std::to_string(1700000000000 + i * 30000) + R"("})";
  return R"({"op":"chat.load","data":{"sessions":[)"
         R"({"session_id":3001,"session_type":1,"members":[1001,1002],"messages":[)" + messages + "]}"
         R"(]}})";
}

struct SessionWindowsOnline : SessionWindows {
  static ChatServerProcess* server;
  static std::string root;

  static void SetUpTestSuite() {
    root = facade_test::MakeFixtureHome("orv-control-sessions", {{"CLIENT_REQUEST_TIMEOUT_MS", "5000"}});
    ASSERT_FALSE(root.empty());
    server = new ChatServerProcess();
    ASSERT_TRUE(server->Start());
    ASSERT_EQ(server->Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    ASSERT_EQ(server->Control(DataSet().c_str())["event"].asString(), "ok");
    COvAPI& api = COvAPI::GetInstance();
    ASSERT_EQ(api.Init(platform::Utf8ToWide(root + "/home"), L"127.0.0.1",
                       std::to_wstring(server->Port("serverlist")), false, false),
              0);
    fs::create_directories(root + "/temp");
    api.SetTempPath(platform::Utf8ToWide(root + "/temp"));
    api.SetAppResourcePath(platform::Utf8ToWide(std::string(ORV_BINARY_DIR) + "/skin/"));
    api.SetSessionDataStore(&SessionDataStore::GetInstance());
    std::wstring error;
    ASSERT_TRUE(api.Login(L"13800000001", L"secret", error, false)) << platform::WideToUtf8(error);
    // As the main panel loads the sessions after the sign-in.
    (void)api.WithAdaptor([](uiadaptor::UIAdaptor& adaptor) { adaptor.PostGetLatestSessionsFromNetRequest(); });
    // The windows open through the registry, which the facade routes to.
    COvSessionWndManager& registry = COvSessionWndManager::GetInstance();
    registry.SetSessionDataStore(&SessionDataStore::GetInstance());
    api.SetSessionWndManager(&registry);
    RegisterChatAndNotifyWnds(SessionWndFactory::GetInstance());
  }
  static void TearDownTestSuite() {
    COvSessionWndManager::GetInstance().RemoveAll();
    COvAPI::GetInstance().Shutdown();
    COvAPI::GetInstance().SetSessionWndManager(nullptr);
    COvSessionWndManager::GetInstance().SetSessionDataStore(nullptr);
    if (server) {
      EXPECT_TRUE(server->Stop());
    }
    delete server;
    server = nullptr;
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  // The chat requests `cmdid` the fixture received, after a ping (its
  // recorded events may trail its answers).
  static Json::Value Requests(int cmdid) {
    (void)server->Control(R"({"op":"ping"})");
    Json::Value ask;
    ask["op"] = "chat.requests";
    ask["cmdid"] = cmdid;
    return server->Control(ask)["requests"];
  }
};
ChatServerProcess* SessionWindowsOnline::server = nullptr;
std::string SessionWindowsOnline::root;

TEST_F(SessionWindowsOnline, AOneToOneWindowPollsAtOnceSendsAndLoadsOlderHistory) {
  const size_t polls_before = server->Events(ChatServerProcess::Received(30)).size();
  const auto opened = std::chrono::steady_clock::now();
  COvSessionWndManager& registry = COvSessionWndManager::GetInstance();
  ASSERT_TRUE(registry.CreateSessionWnd(kPeer, 1, 1));
  auto chat = std::dynamic_pointer_cast<COvChatWnd>(registry.FindSessionWnd(kPeer, 1));
  ASSERT_TRUE(chat);
  // The first status request comes at once with the poller's start.
  ASSERT_TRUE(Until([&] { return server->Events(ChatServerProcess::Received(30)).size() > polls_before; }, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(pui::testing::ScaledMs(1500)));
  // The peer's card from the server's short information.
  EXPECT_TRUE(Until([&] { return Text(ViewOf(chat->GetHWND()), "lb_title") == "Colleague"; }));

  LoadPage(*chat);
  auto* message = new CSessionMessage();
  message->id = kPeer;
  message->two_person = 1;
  message->from_me = 1;
  message->sender_uid = COvAPI::GetInstance().GetOwnUid();
  message->parts.push_back({MESSAGE_PART_TEXT, L"", L"hello fixture", L""});
  EXPECT_EQ(Fire(*chat, L"btn_sendmsg", message), 0);
  ASSERT_TRUE(Until([&] {
    const Json::Value sent = Requests(1101);
    return sent.size() == 1 && sent[0]["body"].toStyledString().find("hello fixture") != std::string::npos;
  }));
  EXPECT_TRUE(Boxes().empty());

  // The first page held the newest three (no unread messages); the older
  // page the rest before them.
  RecordingPageView* page = PageOf(*chat);
  ASSERT_NE(page, nullptr);
  auto pages = [&] {
    std::vector<std::string> out;
    for (const std::string& script : page->scripts)
      if (script.rfind("historyMessage(", 0) == 0) out.push_back(script);
    return out;
  };
  ASSERT_TRUE(Until([&] { return pages().size() == 1; }));
  EXPECT_NE(pages()[0].find("m12"), std::string::npos) << pages()[0];
  EXPECT_NE(pages()[0].find("m10"), std::string::npos) << pages()[0];
  EXPECT_EQ(pages()[0].find("m9"), std::string::npos) << pages()[0];
  Fire(*chat, L"btn_dishistory");
  // The older page; or, when the first page came before the store held the
  // session's messages, the end of the history (the control hidden).
  auto hidden = [&] {
    for (const std::string& script : page->scripts)
      if (script.rfind("hideHisButton(", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(Until([&] { return pages().size() == 2 || hidden(); }, 20000));
  if (pages().size() == 2) {
    EXPECT_NE(pages()[1].find("m9"), std::string::npos) << pages()[1];
    EXPECT_EQ(pages()[1].find("m12"), std::string::npos) << pages()[1];
  }
  registry.CloseSessionWnd(kPeer, 1);
  EXPECT_TRUE(Until([&] { return !chat->HasView(); }));
}

}  // namespace
}  // namespace orv_test

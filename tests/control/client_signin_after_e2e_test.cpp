// What follows a sign-in through the whole client program: the panel's OA
// list and the company browsers (ended by a logout), the silent update check
// (and the logout that closes its window), and the texts of a sign-in that
// times out, a code request that fails and a facade that does not come up
// again after a logout.
#include "client_signin_fixture.h"
#include "store/database_util.h"

namespace {

using namespace signin_test;

constexpr const char* kUpdate = "UpdateWnd.xml";

class AfterSignIn : public SignIn {
 protected:
  int Windows(ui_automation::Client& client, const std::string& layout) {
    int n = 0;
    const Json::Value answer = client.Call("list");
    for (const Json::Value& w : answer["windows"]) n += w["layout"].asString() == layout;
    return n;
  }
  // The stand-in browsers started so far: pid -> their arguments (once the
  // browser has written them all).
  std::vector<std::pair<pid_t, std::string>> Browsers() {
    std::vector<std::pair<pid_t, std::string>> out;
    for (const std::string& name : tree_.List(""))
      if (name.rfind("browser-", 0) == 0 && name.size() > 13 && name.compare(name.size() - 5, 5, ".args") == 0)
        if (const std::string args = tree_.Read(name); args.find("--app=") != std::string::npos)
          out.emplace_back(std::stoi(name.substr(8, name.size() - 13)), args);
    return out;
  }
  // The upgrade checks (1300) the fixture received, after a ping.
  size_t UpgradeChecks() {
    (void)server_.Control(R"({"op":"ping"})");
    return server_.Events(ChatServerProcess::Received(1300)).size();
  }
  // Quits through the tray menu, answering the question with OK.
  void QuitFromTray(ui_automation::Client& client) {
    ASSERT_TRUE(client.Call("box", Args(R"({"action":"answer","answer":"OK"})"))["ok"].asBool());
    const int64_t opened = client.Send("tray", Args(R"({"mouse":"rbuttondown","x":5,"y":5})"));
    ASSERT_GT(opened, 0);
    ASSERT_TRUE(WaitUntil([&] { return client.Call("menu", Args(R"({"action":"choose","text":"退出"})"))["ok"].asBool(); },
                          kLong));
  }
};

bool Alive(pid_t pid) {
  // A reaped child is gone; the client reaps the browsers it ends.
  return ::kill(pid, 0) == 0;
}

// Two companies: the automatic OA page of the current one, the panel's OA
// button listing both (the sign-in's OA list), the other company's page
// without the digest in its own profile; the logout ends both browsers.
TEST_F(AfterSignIn, ThePanelListsTheCompaniesOAPagesAndALogoutEndsTheirBrowsers) {
  SetAccounts(R"([{"cid":12,"short_name":"Twelve","is_admin":0,"oa_url":"https://oa.example/12"},)"
              R"({"cid":13,"short_name":"Thirteen","is_admin":0,"oa_url":"oa.example/13"}])");
  WriteSettings("OA=DEFAULT\nAUTO_UPDATE=FALSE\n");
  browser_stays_ = true;
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  ASSERT_TRUE(WaitUntil([&] { return Browsers().size() == 1; }, kLong)) << tree_.ErrText(pid);
  EXPECT_NE(Browsers()[0].second.find("/UserData/12\n"), std::string::npos) << Browsers()[0].second;

  Json::Value a(Json::objectValue);
  a["window"] = kPanel;
  a["target"] = "btn_oa_system";
  const int64_t clicked = client.Send("click", a);
  ASSERT_GT(clicked, 0);
  Json::Value menu;
  ASSERT_TRUE(WaitUntil([&] {
    menu = client.Call("menu")["menu"];
    return !menu.isNull();
  }, kLong));
  std::vector<std::string> texts;
  for (const Json::Value& item : menu["items"]) texts.push_back(item["text"].asString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Twelve", "Thirteen"})) << ui_automation::Compact(menu);
  ASSERT_TRUE(client.Call("menu", Args(R"({"action":"choose","text":"Thirteen"})"))["ok"].asBool());
  Json::Value answer;
  EXPECT_TRUE(client.Wait(clicked, &answer, kLong));

  ASSERT_TRUE(WaitUntil([&] { return Browsers().size() == 2; }, kLong)) << tree_.ErrText(pid);
  std::string second;
  for (const auto& [browser, args] : Browsers())
    if (args.find("/UserData/13\n") != std::string::npos) second = args;
  // The panel's address carries no password; "http://" goes in front.
  EXPECT_NE(second.find("--app=http://oa.example/13?im=true&cid=13&user=tester01&port="), std::string::npos) << second;
  EXPECT_EQ(second.find("password="), std::string::npos) << second;
  for (const auto& [browser, args] : Browsers()) EXPECT_TRUE(Alive(browser)) << args;

  Logout(client);
  ASSERT_TRUE(WaitShown(client, kLogin)) << tree_.ErrText(pid);
  for (const auto& [browser, args] : Browsers()) EXPECT_TRUE(WaitUntil([&] { return !Alive(browser); }, kLong)) << args;
  ASSERT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
  ASSERT_TRUE(Act(client, "click", "btn_close"));
  EXPECT_EQ(tree_.Wait(pid, kLong), 0) << tree_.ErrText(pid);
}

// AUTO_UPDATE=FALSE and a newer version on offer: the check after sign-in
// shows the window on its second page without downloading. A logout closes
// and forgets it; the next sign-in checks again with a new window, which the
// quit ends once.
TEST_F(AfterSignIn, TheCheckAfterSignInOffersANewerVersionAndALogoutClosesIt) {
  Control(R"({"op":"signin.data","reset":true})");  // the fixture's offer of 3.2
  WriteSettings("AUTO_UPDATE=FALSE\n");
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  ASSERT_TRUE(WaitShown(client, kUpdate)) << tree_.ErrText(pid);
  // The button's text is set first, then the transfer and progress texts.
  ASSERT_TRUE(WaitUntil([&] {
    return ControlIn(client, kUpdate, "btn_operate")["text"].asString() == "立即下载" &&
           ControlIn(client, kUpdate, "lb_progress_info")["text"].asString() == "0%";
  }, kLong)) << ui_automation::Compact(client.Call("dump", Args(R"({"window":"UpdateWnd.xml"})")));
  EXPECT_EQ(ControlIn(client, kUpdate, "lb_transfer_info")["text"].asString(), "00.0MB/00.0MB");
  EXPECT_EQ(UpgradeChecks(), 1u);

  Logout(client);
  ASSERT_TRUE(WaitShown(client, kLogin)) << tree_.ErrText(pid);
  EXPECT_TRUE(WaitUntil([&] { return Windows(client, kUpdate) == 0; }, kLong))
      << ui_automation::Compact(client.Call("list"));
  ASSERT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));

  ASSERT_NO_FATAL_FAILURE(SignInAs(client, pid));
  ASSERT_TRUE(WaitShown(client, kUpdate)) << tree_.ErrText(pid);
  EXPECT_EQ(Windows(client, kUpdate), 1);
  EXPECT_TRUE(WaitUntil([&] { return UpgradeChecks() == 2; }, kLong));
  ASSERT_NO_FATAL_FAILURE(QuitFromTray(client));
  EXPECT_EQ(tree_.Wait(pid, kLong), 0) << tree_.ErrText(pid);
}

// No newer version: the silent check leaves its window hidden.
TEST_F(AfterSignIn, TheCheckAfterSignInStaysHiddenWithoutANewerVersion) {
  WriteSettings();
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  ASSERT_TRUE(WaitUntil([&] { return UpgradeChecks() == 1; }, kLong)) << tree_.ErrText(pid);
  ASSERT_TRUE(WaitUntil([&] {
    return ControlIn(client, kUpdate, "lb_default_info")["text"].asString() == "当前已是最新版本！";
  }, kLong)) << ui_automation::Compact(client.Call("list"));
  EXPECT_FALSE(Shown(client, kUpdate));
}

// A login request the server never answers (the business layer gives up
// after its retries with -997, "服务器连接异常！"); a code request it refuses.
TEST_F(AfterSignIn, UnansweredAndRefusedRequestsShowTheirTexts) {
  WriteSettings();
  // The installation's request time-out, shorter than the 10 s default.
  {
    util::DatabaseUtil store;
    store.SetBaseFolder(tree_.Path("App/data"));
    ASSERT_TRUE(store.OpenCommonDatabase());
    ASSERT_TRUE(store.InsertConfiguration("CLIENT_REQUEST_TIMEOUT_MS", "1500"));
  }
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid));
  Control(R"({"op":"script","cmdid":7,"times":100,"reply":[]})");
  FillBoth(client, "tester01", "123456");
  Mark(client);
  ASSERT_TRUE(Act(client, "click", "btn_login"));
  ASSERT_TRUE(WaitMessage("服务器连接异常！")) << tree_.ErrText(pid);
  EXPECT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
  EXPECT_TRUE(Shown(client, kLogin));

  Fill(client, "edt_account", "13800138000");
  ASSERT_TRUE(ControlOf(client, "verifycode_layout")["visible"].asBool());
  Control(R"({"op":"signin.data","veriSendCode":3})");
  Mark(client);
  ASSERT_TRUE(Act(client, "click", "btn_get_verify"));
  ASSERT_TRUE(WaitMessage("cannot send")) << tree_.ErrText(pid);
  // The countdown goes on.
  EXPECT_FALSE(ControlOf(client, "btn_get_verify")["enabled"].asBool());
}

// The facade does not come up again after a logout: the login window says
// so (no welcome over it) and stays idle.
TEST_F(AfterSignIn, AFacadeThatCannotStartAgainAfterALogoutIsSaidSo) {
  WriteSettings();
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid, {"ORV_TEST_FACADE_INIT_FAILS=again"}));
  ASSERT_NO_FATAL_FAILURE(SignInAs(client, pid));
  Mark(client);
  Logout(client);
  ASSERT_TRUE(WaitShown(client, kLogin)) << tree_.ErrText(pid);
  ASSERT_TRUE(WaitMessage("初始化错误！")) << tree_.ErrText(pid);
  ASSERT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Messages().back(), "初始化错误！");
  ASSERT_TRUE(Act(client, "click", "btn_close"));
  EXPECT_EQ(tree_.Wait(pid, kLong), 0) << tree_.ErrText(pid);
}

}  // namespace

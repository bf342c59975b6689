// Signing in through the whole client program: the login window driven over
// the automation socket against the chat-server fixture, the per-user
// settings files it leaves, the automatic sign-in, the links, logging out
// again (by the user and forced by the server), and the tray's preview of
// unread sessions after a sign-in.
#include "client_signin_fixture.h"

namespace {

using namespace signin_test;

TEST_F(SignIn, EmptyFieldsAreRefusedInTheirOrderAndAFirstStartUsesFolderZero) {
  WriteSettings();
  ui_automation::Client client;
  pid_t pid = 0;
  // Open has its own ASSERTs, and those leave only the helper. The macro makes the test stop as
  // well.
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid));
  EXPECT_FALSE(ControlOf(client, "verifycode_layout")["visible"].asBool());
  // The nine per-user defaults in their order.
  EXPECT_EQ(tree_.Read("App/data/0/setting.ini"),
            "[SETTING]\nSESSION_WND_SIZE=610,580\nMAIN_WND_RECT=0,0,0,0\nSAVE_PASSWORD=FALSE\nAUTO_LOGIN=FALSE\n"
            "HIDE_SHOT=TRUE\nENTER_SEND=TRUE\nAUTORUN_OA=TRUE\nAUTO_CLOSE_OA=TRUE\nASK_QUIT=TRUE\n");

  // Messages are counted from this mark on. Without it a text from an earlier attempt could
  // satisfy the wait.
  Mark(client);
  ASSERT_TRUE(Act(client, "click", "btn_login"));
  ASSERT_TRUE(WaitMessage("帐号不能为空！")) << tree_.ErrText(pid);
  // The text can appear before the window is ready again, so the idle state is waited for and not
  // checked at once.
  EXPECT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));

  Fill(client, "edt_account", "tester01");
  Mark(client);
  ASSERT_TRUE(Act(client, "click", "btn_login"));
  ASSERT_TRUE(WaitMessage("密码不能为空！"));
  EXPECT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));

  // A mobile number nobody signed in with shows the code row; the code is asked first.
  Fill(client, "edt_account", "13800138000");
  // The password is still empty at this point, yet the next click must ask for the code: for a
  // mobile number the code is checked before the password.
  EXPECT_TRUE(ControlOf(client, "verifycode_layout")["visible"].asBool());
  Mark(client);
  ASSERT_TRUE(Act(client, "click", "btn_login"));
  ASSERT_TRUE(WaitMessage("请输入手机校验码！"));
  EXPECT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
  // The full list shows that the attempt was announced and then stopped by this text alone,
  // without a second complaint about the password.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"正在登录...", "请输入手机校验码！"}));
  // All three refusals were decided in the client: no login request reached the server.
  EXPECT_TRUE(LoginRequests().empty());
}

TEST_F(SignIn, TheCodeRowFollowsTheAccountBox) {
  WriteSettings();
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid));
  // The number must have 11 digits and a known prefix: 138, 147, 150, 159 and 180 show the row,
  // while 154, 160 and 170 do not, nor do 10 or 12 digits. The last entry repeats the first to
  // show that the row comes back after being hidden.
  const std::pair<const char*, bool> cases[] = {
      {"13800138000", true},  {"14700000000", true},  {"15000000000", true},   {"15900000000", true},
      {"18000000000", true},  {"15400000000", false}, {"16000000000", false},  {"17000000000", false},
      {"1380013800", false},  {"138001380000", false}, {"13800138000", true},
  };
  for (const auto& [account, shown] : cases) {
    Fill(client, "edt_account", account);
    EXPECT_EQ(ControlOf(client, "verifycode_layout")["visible"].asBool(), shown) << account;
  }
}

TEST_F(SignIn, AGoodSignInWithACodeHandsOverToThePanel) {
  WriteSettings();
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid));
  Fill(client, "edt_account", "13800000042");
  ASSERT_TRUE(ControlOf(client, "verifycode_layout")["visible"].asBool());
  Fill(client, "edt_password", "123456");
  // Asking for a code disables the button while its countdown runs, which is checked below before
  // the sign-in starts.
  ASSERT_TRUE(Act(client, "click", "btn_get_verify"));
  Fill(client, "edt_verify", "246810");
  EXPECT_EQ(ControlOf(client, "btn_get_verify")["enabled"].asBool(), false);
  Mark(client);
  // Taken before the click, because the waiting time of a first sign-in is part of what is
  // measured.
  const Clock::time_point began = Clock::now();
  ASSERT_TRUE(Act(client, "click", "btn_login"));
  ASSERT_TRUE(WaitShown(client, kPanel)) << tree_.ErrText(pid);
  ASSERT_TRUE(WaitMessage("欢迎使用！"));
  EXPECT_GE(Clock::now() - began, std::chrono::seconds(3));  // a first sign-in on this machine waits
  EXPECT_EQ(Messages(), (std::vector<std::string>{"正在登录...", "正在加载数据...", "欢迎使用！"}));
  EXPECT_FALSE(Shown(client, kLogin));
  // The button was disabled when the sign-in began. After the hand-over it must have its first
  // text back and be usable, although the window is hidden now.
  const Json::Value button = ControlOf(client, "btn_get_verify");
  EXPECT_EQ(button["text"].asString(), "获取");
  EXPECT_TRUE(button["enabled"].asBool());
  EXPECT_TRUE(Idle(client));

  (void)server_.Control(R"({"op":"ping"})");
  EXPECT_EQ(server_.Events(ChatServerProcess::Received(60)).size(), 1u);  // the SMS request
  const auto checks = server_.Events(ChatServerProcess::Received(5));
  ASSERT_EQ(checks.size(), 1u);
  // The code typed into the window is the one sent for checking, in a request separate from the
  // login.
  EXPECT_EQ(checks[0]["body"]["veri_code"].asString(), "246810");
  const auto logins = LoginRequests();
  ASSERT_EQ(logins.size(), 1u);
  // The server receives the digest, not the text typed into the password box.
  EXPECT_EQ(logins[0]["body"]["password"].asString(), kDigest);
  // The signed-in user's own settings file; the choices were off.
  EXPECT_EQ(IniValue("App/data/1043/setting.ini", "SAVE_PASSWORD"), "FALSE");
  const std::string err = tree_.ErrText(pid);
  // Neither may the typed password appear anywhere in the log.
  EXPECT_EQ(err.find("123456"), std::string::npos);
  EXPECT_NE(err.find("LoginProc Account=13800000042 bIsSucc=1"), std::string::npos) << err;
}

TEST_F(SignIn, TheAccountIsTrimmedAndTheChoicesAreSavedForTheNextStart) {
  WriteSettings();
  pid_t pid = Start();
  {
    ui_automation::Client client;
    ASSERT_TRUE(Connect(client)) << tree_.ErrText(pid);
    ASSERT_TRUE(WaitShown(client, kLogin)) << tree_.ErrText(pid);
    // The spaces around the account are deliberate: the request below must carry the name without
    // them.
    FillBoth(client, " tester01 ", "123456");
    ASSERT_TRUE(Act(client, "click", "chk_auto_login"));
    EXPECT_TRUE(ControlOf(client, "chk_save_info")["checked"].asBool());  // ticking one ticks both
    ASSERT_TRUE(Act(client, "click", "btn_login"));
    ASSERT_TRUE(WaitShown(client, kPanel)) << tree_.ErrText(pid);
    auto logins = LoginRequests();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["body"]["username"].asString(), "tester01");
    // The folder is named after the user's id, 1042 for this account, and not after the account
    // name.
    EXPECT_EQ(IniValue("App/data/1042/setting.ini", "SAVE_PASSWORD"), "TRUE");
    EXPECT_EQ(IniValue("App/data/1042/setting.ini", "AUTO_LOGIN"), "TRUE");

    // Logging out brings the window back idle; no second automatic sign-in.
    Logout(client);
    ASSERT_TRUE(WaitShown(client, kLogin)) << tree_.ErrText(pid);
    // This text ends with an ASCII exclamation mark, while the welcome after a sign-in has the
    // full-width one, so the two cannot be mistaken for each other.
    ASSERT_TRUE(WaitMessage("欢迎使用!"));
    ASSERT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
    EXPECT_EQ(ControlOf(client, "edt_account")["text"].asString(), "tester01");
    EXPECT_FALSE(ControlOf(client, "verifycode_layout")["visible"].asBool());
    // Gives an unwanted automatic sign-in time to reach the server before the requests are counted
    // again.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(LoginRequests().size(), 1u);

    // The saved digest goes unchanged as a digest.
    ASSERT_TRUE(Act(client, "click", "btn_login"));
    ASSERT_TRUE(WaitShown(client, kPanel)) << tree_.ErrText(pid);
    logins = LoginRequests();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1]["body"]["password"].asString(), kDigest);
    Logout(client);
    ASSERT_TRUE(WaitShown(client, kLogin)) << tree_.ErrText(pid);
    ASSERT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
    // The first client has to be gone before the next start, which uses the same user folder.
    ASSERT_TRUE(Act(client, "click", "btn_close"));
    EXPECT_EQ(tree_.Wait(pid, kLong), 0) << tree_.ErrText(pid);
  }
  // The next start signs in by itself, once.
  pid = Start();
  ui_automation::Client client;
  ASSERT_TRUE(Connect(client)) << tree_.ErrText(pid);
  ASSERT_TRUE(WaitShown(client, kPanel)) << tree_.ErrText(pid);
  const auto logins = LoginRequests();
  // The server's count goes on across both clients: two requests from the first and one that the
  // new start sent without a click.
  ASSERT_EQ(logins.size(), 3u);
  EXPECT_EQ(logins[2]["body"]["password"].asString(), kDigest);
}

TEST_F(SignIn, RefusalsShowTheirTextsAndLeaveTheWindowIdle) {
  WriteSettings();
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid));
  FillBoth(client, "tester01", "123456");
  // A non-zero code shows the server's own message. Code 0 with a user but no company is refused
  // by the client with its own text.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ret_code":5,"ret_message":"X"})", "X"},
      {R"({"ret_code":0,"ret_message":"","uid":1042})", "该用户无所属公司！"},
  };
  for (const auto& [reply, text] : cases) {
    // The script holds for one request only, so it is used up by the click below, and the sign-in
    // after the loop gets the fixture's normal answer.
    Control(R"({"op":"script","cmdid":7,"times":1,"reply":[{"cmdid":8,"type":"im.LoginRsp","body":)" +
            std::string(reply) + "}]}");
    Mark(client);
    ASSERT_TRUE(Act(client, "click", "btn_login"));
    ASSERT_TRUE(WaitMessage(text)) << text << "\n" << tree_.ErrText(pid);
    EXPECT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
    EXPECT_TRUE(Shown(client, kLogin));
  }
  // The refused attempts must not leave the typed password in the log either.
  EXPECT_EQ(tree_.ErrText(pid).find("123456"), std::string::npos);

  // The same account in a second client of this machine.
  ASSERT_TRUE(Act(client, "click", "btn_login"));
  ASSERT_TRUE(WaitShown(client, kPanel)) << tree_.ErrText(pid);
  // The second client gets another data folder, so the refusal below cannot come from a shared
  // folder.
  WriteSettings("", "data2");
  // Ends the automation connection only; the first client stays signed in, which the refusal in
  // the second one depends on.
  client.Disconnect();
  const pid_t second = Start({"ORV_UI_AUTOMATION=" + tree_.Path("run/ui2.sock")}, "data2");
  ui_automation::Client other;
  ASSERT_TRUE(other.Connect(tree_.Path("run/ui2.sock"), kLong)) << tree_.ErrText(second);
  ASSERT_TRUE(WaitShown(other, kLogin));
  FillBoth(other, "tester01", "123456");
  Mark(other);
  ASSERT_TRUE(Act(other, "click", "btn_login"));
  ASSERT_TRUE(WaitMessage("该帐号已经登录！")) << tree_.ErrText(second);
}

// Nothing listens at the server list's port: the business layer reports it
// as a time-out (-998), not as -999.
TEST_F(SignIn, AServerThatCannotBeReachedIsSaidSo) {
  WriteSettings();
  // Replaces the settings written just before, so that the client tries port 1 of this machine,
  // where no server answers.
  tree_.Write("App/data/setting.ini", "[SETTING]\nSERVER=127.0.0.1\nPORT=1\n");
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid));
  FillBoth(client, "tester01", "123456");
  Mark(client);
  ASSERT_TRUE(Act(client, "click", "btn_login"));
  // The lambda runs only when the wait fails, and then lists the messages that did appear.
  ASSERT_TRUE(WaitMessage("服务器连接超时！")) << ui_automation::Compact([&] {
    Json::Value m(Json::arrayValue);
    for (const std::string& text : Messages()) m.append(text);
    return m;
  }());
  EXPECT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
}

TEST_F(SignIn, LinksJoinTheServerSetting) {
  // The port belongs to the chat connection: the links expected below have the host but no port.
  tree_.Write("App/data/setting.ini", "[SETTING]\nSERVER=im.example.com\nPORT=1\n");
  const std::string opened = tree_.Path("opened.txt");
  // Appends its arguments as one line for each start, so the file shows how often and in which
  // order addresses were opened.
  tree_.Write("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened + "'\n");
  ::chmod(tree_.Path("opener.sh").c_str(), 0755);
  ui_automation::Client client;
  pid_t pid = 0;
  // The script takes the place of the browser through the BROWSER variable.
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid, {"BROWSER=" + tree_.Path("opener.sh")}));
  ASSERT_TRUE(Act(client, "click", "btn_register"));
  ASSERT_TRUE(Act(client, "click", "btn_find_password"));
  // The skin gives both links no text of their own: the server's address.
  EXPECT_TRUE(WaitUntil([&] { return tree_.Read("opened.txt") == "http://im.example.com/\nhttp://im.example.com/\n"; },
                        kLong))
      << tree_.Read("opened.txt");
}

TEST_F(SignIn, UnloadableUserSettingsSayItAndQuit) {
  WriteSettings();
  // A plain file stands where the folder of user 0 should be, so the settings file cannot be made
  // inside it.
  tree_.Write("App/data/0", "not a folder");
  const pid_t pid = Start({"ORV_DIALOG_ANSWER=ok"});
  // This end counts as an ordinary quit with status 0, unlike a start that fails before it, which
  // gives 1.
  EXPECT_EQ(tree_.Wait(pid, kLong), 0) << tree_.ErrText(pid);
  EXPECT_TRUE(TraceHasBox("加载用户配置失败！", "提示")) << tree_.ErrText(pid);
}

// AUTORUN_OA (on by default): the company's OA page opens in the browser;
// the digest reaches it through the redirect page, never its arguments.
TEST_F(SignIn, TheCompanysOAPageOpensWithoutTheDigestOnTheCommandLine) {
  WriteSettings("OA=DEFAULT\n");  // the first run's value: the company's own address
  tree_.Write("App/version.ini", "[VERSION]\nVERSION_NAME=1.0\nVERSION_ID=7\n");
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  std::vector<std::string> pages;
  // The page file may exist before anything is in it, so the wait asks for content as well. The
  // list is emptied at each poll so that no name is counted twice.
  ASSERT_TRUE(WaitUntil([&] {
    pages.clear();
    for (const std::string& name : tree_.List(""))
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".page") == 0) pages.push_back(name);
    return !pages.empty() && !tree_.Read(pages[0]).empty();
  }, kLong)) << tree_.ErrText(pid);
  EXPECT_EQ(pages.size(), 1u);
  // The page holds the address as a JSON string ("&" as \u0026).
  std::string page = tree_.Read(pages[0]);
  // Six characters are replaced by one. The "&" put in cannot form a new match, so the loop ends.
  for (size_t at; (at = page.find("\\u0026")) != std::string::npos;) page.replace(at, 6, "&");
  const std::string address = std::string("https://oa.example/12?im=true&cid=12&user=tester01&password=") + kDigest;
  EXPECT_NE(page.find(address + "&port="), std::string::npos) << page;
  // The number comes from VERSION_ID in the version file written above.
  EXPECT_NE(page.find("&version=7"), std::string::npos) << page;
  // Both files of one browser start share a name and differ in the last five characters, so
  // ".page" is cut off and ".args" put in its place.
  const std::string args = tree_.Read(pages[0].substr(0, pages[0].size() - 5) + ".args");
  EXPECT_NE(args.find("--app=file://"), std::string::npos) << args;
  // The arguments of a process can be read by other users of the machine, so they may name the
  // local page but not carry the digest.
  EXPECT_EQ(args.find(kDigest), std::string::npos) << args;
  const std::string err = tree_.ErrText(pid);
  EXPECT_NE(err.find("OA SYSTEM open path:"), std::string::npos);
  EXPECT_EQ(err.find("password="), std::string::npos);
}

// A forced sign-out by the server: the logout runs, the box names the
// reason, and the window is idle with an empty password.
TEST_F(SignIn, ForcedOfflineGivesTheReasonsText) {
  WriteSettings();
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(Open(client, &pid, {"ORV_DIALOG_ANSWER=ok"}));
  // Filled once for all three rounds: the account stays in the box through each forced logout,
  // while the password has to be typed again.
  Fill(client, "edt_account", "tester01");
  const std::pair<int, const char*> cases[] = {
      {0, "您的帐号在别处登录，您被迫下线！"},
      {1, "很抱歉，由于您的密码被修改，请重新登录！"},
      {4, "您的帐号被迫下线，请重新登录！"},
  };
  for (const auto& [reason, text] : cases) {
    Fill(client, "edt_password", "123456");
    ASSERT_TRUE(Act(client, "click", "btn_login"));
    ASSERT_TRUE(WaitShown(client, kPanel)) << tree_.ErrText(pid);
    Mark(client);
    // Sent by the server without a request. It names user 1042, the one signed in, and only the
    // reason changes from round to round.
    Control(R"({"op":"push","frames":[{"cmdid":13,"seq":41,"uid":0,"type":"im.ChgStatusNotify","body":{"userStatus":[{"uid":1042,"status":0,"reason":)" +
            std::to_string(reason) + "}]}}]}");
    // The trace keeps the boxes of earlier rounds, so the wait is reliable only because each
    // reason has a text of its own.
    ASSERT_TRUE(WaitUntil([&] { return TraceHasBox(text, "下线通知"); }, kLong)) << reason << tree_.ErrText(pid);
    ASSERT_TRUE(client.Call("box", Args(R"({"action":"answer","answer":"ok"})"))["ok"].asBool());
    ASSERT_TRUE(WaitShown(client, kLogin)) << tree_.ErrText(pid);
    ASSERT_TRUE(WaitMessage("欢迎使用!"));
    EXPECT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
    EXPECT_FALSE(Shown(client, kPanel));
    // The password was emptied.
    Mark(client);
    // The account is checked before the password, so this refusal proves two things: the account
    // was kept and the password is gone.
    ASSERT_TRUE(Act(client, "click", "btn_login"));
    ASSERT_TRUE(WaitMessage("密码不能为空！"));
    EXPECT_TRUE(WaitUntil([&] { return Idle(client); }, kLong));
  }
}

TEST_F(SignIn, AfterSignInTheTrayHoverShowsTheUnreadPreviewAndIgnoringAllHidesIt) {
  constexpr const char* kPreview = "MessagePreviewWnd.xml";
  // One group session with one message from user 1043, loaded before the sign-in so that it is
  // unread when user 1042 arrives.
  Control(R"({"op":"chat.load","data":{"sessions":[{"session_id":3002,"session_type":2,"members":[1042,1043,5],
    "name":"项目组","master_id":1043,"create_time":"1700000000000",
    "messages":[{"from_id":1043,"msg_type":1,"msg_content":"hi","msg_time":"1700000100000"}]}]}})");
  WriteSettings();
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  // The preview lists the unread group while it is hidden.
  auto rows = [&] {
    const Json::Value dump = client.Call("dump", Args(std::string(R"({"window":")") + kPreview + "\"}"));
    const Json::Value* list = FindControl(dump["dump"]["root"], "im_preview_list");
    // Returns -1 when the list control is not found, so that a missing window is not taken for an
    // empty list, which gives 0.
    return list ? static_cast<int>((*list)["children"].size()) : -1;
  };
  ASSERT_TRUE(WaitUntil([&] { return rows() == 1; }, kLong)) << rows();
  EXPECT_FALSE(Shown(client, kPreview));

  // The pointer comes from the panel's settings button and rests on the tray
  // icon: the headless pointer stays where the hover left it.
  Json::Value panel;
  const Json::Value windows = client.Call("list")["windows"];
  for (const Json::Value& w : windows)
    if (w["layout"].asString() == kPanel) panel = w;
  const Json::Value dump = client.Call("dump", Args(std::string(R"({"window":")") + kPanel + "\"}"));
  const Json::Value* button = FindControl(dump["dump"]["root"], "btn_setting");
  // The pointer is used below to work out the position, so the test has to stop here if the button
  // is missing.
  ASSERT_NE(button, nullptr);
  Json::Value hover(Json::objectValue);
  hover["window"] = kPanel;
  hover["target"] = "btn_setting";
  ASSERT_TRUE(client.Call("hover", hover)["ok"].asBool());
  Json::Value at(Json::objectValue);
  at["mouse"] = "mousemove";
  // The button's rectangle is relative to its window, so the window's corner is added to the
  // middle of the button. With the window at 100 and the button from 20 to 40, x is 100 + 30 =
  // 130.
  at["x"] = panel["rect"][0].asInt() + ((*button)["rect"][0].asInt() + (*button)["rect"][2].asInt()) / 2;
  at["y"] = panel["rect"][1].asInt() + ((*button)["rect"][1].asInt() + (*button)["rect"][3].asInt()) / 2;
  // The event must name the point where the pointer really rests, which is why the hover above
  // went to the same button first.
  ASSERT_TRUE(client.Call("tray", at)["ok"].asBool());
  ASSERT_TRUE(WaitShown(client, kPreview)) << tree_.ErrText(pid);
  Json::Value a(Json::objectValue);
  a["window"] = kPreview;
  a["target"] = "btn_ignore_all";
  ASSERT_TRUE(client.Call("click", a)["ok"].asBool());
  // Read at the server; the facade's answer empties the popup, which hides.
  ASSERT_TRUE(WaitUntil([&] {
    (void)server_.Control(R"({"op":"ping"})");
    // The request has to name session 3002; a read report for another session does not count.
    for (const Json::Value& e : server_.Events(ChatServerProcess::Received(1107)))
      if (e["body"]["session_id"].asInt() == 3002) return true;
    return false;
  }, kLong));
  // With false the helper waits for the window to be hidden. The rows are checked after that,
  // because a hidden popup could still hold its old list.
  EXPECT_TRUE(WaitShown(client, kPreview, false)) << tree_.ErrText(pid);
  EXPECT_TRUE(WaitUntil([&] { return rows() == 0; }, kLong)) << rows();
}

}  // namespace

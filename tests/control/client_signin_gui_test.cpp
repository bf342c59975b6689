// Signing in on real windows: the client under the GTK backend on an Xvfb
// display with a window manager, the chat-server fixture as its server.
// Real key presses type the account and the password and Enter signs in:
// the window goes busy, hides, and the main panel appears.
#include <gtest/gtest.h>

#include <string>

#include "client_tree.h"
#include "support/chat_server_process.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_display.h"
#include "ui_automation_client.h"

namespace {

constexpr int kLong = 60000;

// The rectangle [l, t, r, b] of the control named `name` in a dump's tree.
bool FindRect(const Json::Value& node, const std::string& name, Json::Value* rect) {
  if (node["name"].asString() == name && node["rect"].isArray()) {
    *rect = node["rect"];
    return true;
  }
  for (const Json::Value& child : node["children"])
    if (FindRect(child, name, rect)) return true;
  return false;
}

Json::Value WindowOf(ui_automation::Client& client, const std::string& layout) {
  const Json::Value answer = client.Call("list");
  for (const Json::Value& w : answer["windows"])
    if (w["layout"].asString() == layout) return w;
  return Json::Value();
}

TEST(ClientSignInGui, TypedAccountAndPasswordAndEnterOpenThePanel) {
  protocol_test::ChatServerProcess server;
  ASSERT_TRUE(server.Start());
  // No newer version: the update check after sign-in stays out of the way.
  ASSERT_EQ(server.Control(R"({"op":"signin.data","upgrade":{"ret_code":0,"ret_message":"ok","upgrade":0,"version":100}})")["event"]
                .asString(),
            "ok");
  // The panel's load after sign-in asks for the organisation and the sessions.
  ASSERT_EQ(server.Control(R"({"op":"chat.load","data":{}})")["event"].asString(), "ok");
  ASSERT_EQ(server.Control(R"({"op":"accounts","accounts":{"tester01":{"digest":"7c107ff5a06da104c22d25a59a92f1e3",)"
                           R"("uid":1042,"name":"Tester","companies":[{"cid":12,"short_name":"Twelve"}]}}})")["event"]
                .asString(),
            "ok");
  std::string error;
  orv::testing::XvfbDisplay* x = orv::testing::XvfbDisplay::Shared(&error);
  ASSERT_NE(x, nullptr) << error;
  ASSERT_TRUE(x->StartWindowManager(&error)) << error;
  ClientTree tree;
  tree.Write("App/data/setting.ini",
             "[SETTING]\nSERVER=127.0.0.1\nPORT=" + std::to_string(server.Port("serverlist")) + "\n");
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""},
                                     {"ORV_UI_BACKEND=gtk", "DISPLAY=" + x->display(), "GDK_BACKEND=x11",
                                      "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory", "OA_BROWSER_PROGRAM=true"});
  ui_automation::Client client;
  ASSERT_TRUE(client.Connect(tree.Socket(), kLong)) << tree.ErrText(pid);
  Json::Value login;
  ASSERT_TRUE(WaitUntil([&] {
    login = WindowOf(client, "LoginWnd.xml");
    return login["shown"].asBool();
  }, kLong)) << tree.ErrText(pid);
  Json::Value dump_args(Json::objectValue);
  dump_args["window"] = "LoginWnd.xml";
  const Json::Value dump = client.Call("dump", dump_args);
  Json::Value account, password;
  ASSERT_TRUE(FindRect(dump["dump"]["root"], "edt_account", &account)) << dump;
  ASSERT_TRUE(FindRect(dump["dump"]["root"], "edt_password", &password));

  orv::testing::XInput input(x->display());
  ASSERT_TRUE(input.ok());
  const Json::Value& r = login["rect"];
  auto click_centre = [&](const Json::Value& c) {
    input.Click(r[0].asInt() + (c[0].asInt() + c[2].asInt()) / 2, r[1].asInt() + (c[1].asInt() + c[3].asInt()) / 2);
    input.Sync();
  };
  click_centre(account);
  input.Type("tester01");
  click_centre(password);
  input.Type("123456");
  input.Key("Return");
  input.Sync();

  auto traced = [&](const std::string& text) {
    for (const Json::Value& line : ui_automation::ReadTrace(tree.Trace()))
      if (line["event"] == "property" && line["name"] == "lb_message" && line["value"].asString() == text) return true;
    return false;
  };
  EXPECT_TRUE(WaitUntil([&] { return traced("正在登录..."); }, kLong)) << tree.ErrText(pid);
  ASSERT_TRUE(WaitUntil([&] { return WindowOf(client, "MainWnd.xml")["shown"].asBool(); }, kLong)) << tree.ErrText(pid);
  EXPECT_FALSE(WindowOf(client, "LoginWnd.xml")["shown"].asBool());
  EXPECT_TRUE(traced("欢迎使用！"));
  (void)server.Control(R"({"op":"ping"})");
  const auto logins = server.Events(protocol_test::ChatServerProcess::Received(7));
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["body"]["username"].asString(), "tester01");
  EXPECT_EQ(logins[0]["body"]["password"].asString(), "7c107ff5a06da104c22d25a59a92f1e3");
  // The typed password reached neither the trace nor the log.
  EXPECT_EQ(tree.Read("trace.jsonl").find("123456"), std::string::npos);
  EXPECT_EQ(tree.ErrText(pid).find("123456"), std::string::npos);
}

}  // namespace

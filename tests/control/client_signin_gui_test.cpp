// Signing in on real windows: the client under the GTK backend on an Xvfb
// display with a window manager, the chat-server fixture as its server.
// Real key presses type the account and the password and Enter signs in:
// the window goes busy, hides, and the main panel appears. A newer version
// on offer: the update window's second page is drawn, and a real click on
// its button shows the progress area.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client_tree.h"
#include "support/chat_server_process.h"
#include "tests/support/screenshot_check.h"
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

// The chat-server fixture with `signin_data`, the account tester01 of
// company 12 and an empty data set for the panel's load; the shared display
// with its window manager.
void StartPeers(protocol_test::ChatServerProcess& server, const char* signin_data, orv::testing::XvfbDisplay** x) {
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(server.Control(signin_data)["event"].asString(), "ok");
  ASSERT_EQ(server.Control(R"({"op":"chat.load","data":{}})")["event"].asString(), "ok");
  ASSERT_EQ(server.Control(R"({"op":"accounts","accounts":{"tester01":{"digest":"7c107ff5a06da104c22d25a59a92f1e3",)"
                           R"("uid":1042,"name":"Tester","companies":[{"cid":12,"short_name":"Twelve"}]}}})")["event"]
                .asString(),
            "ok");
  std::string error;
  *x = orv::testing::XvfbDisplay::Shared(&error);
  ASSERT_NE(*x, nullptr) << error;
  ASSERT_TRUE((*x)->StartWindowManager(&error)) << error;
}

TEST(ClientSignInGui, TypedAccountAndPasswordAndEnterOpenThePanel) {
  protocol_test::ChatServerProcess server;
  orv::testing::XvfbDisplay* x = nullptr;
  // No newer version: the update check after sign-in stays out of the way.
  ASSERT_NO_FATAL_FAILURE(StartPeers(server, R"({"op":"signin.data","upgrade":{"ret_code":0,"ret_message":"ok","upgrade":0,"version":100}})", &x));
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

// The GTK client's environment on the shared display.
std::vector<std::string> GtkEnv(const std::string& display) {
  return {"ORV_UI_BACKEND=gtk", "DISPLAY=" + display, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
          "OA_BROWSER_PROGRAM=true"};
}

// A screenshot of the window of that layout.
orv::testing::ScreenshotCheck Shot(ui_automation::Client& client, ClientTree& tree, const std::string& layout,
                                   const std::string& file) {
  Json::Value args(Json::objectValue);
  args["window"] = layout;
  args["file"] = tree.Path(file);
  const Json::Value shot = client.Call("screenshot", args);
  EXPECT_TRUE(shot["ok"].asBool()) << ui_automation::Compact(shot);
  return orv::testing::ScreenshotCheck(tree.Path(file));
}

platform::ui::Rect RectOf(const Json::Value& r) {
  return platform::ui::Rect{r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt()};
}

TEST(ClientSignInGui, TheUpdateWindowsSecondPageIsDrawnAndItsButtonShowsTheProgress) {
  protocol_test::ChatServerProcess server;
  orv::testing::XvfbDisplay* x = nullptr;
  // The fixture's own offer: version 3.2 with its notes.
  ASSERT_NO_FATAL_FAILURE(StartPeers(server, R"({"op":"signin.data"})", &x));
  ClientTree tree;
  tree.Write("App/data/setting.ini", "[SETTING]\nSERVER=127.0.0.1\nPORT=" + std::to_string(server.Port("serverlist")) +
                                         "\nAUTO_UPDATE=FALSE\n");
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""}, GtkEnv(x->display()));
  ui_automation::Client client;
  ASSERT_TRUE(client.Connect(tree.Socket(), kLong)) << tree.ErrText(pid);
  ASSERT_TRUE(WaitUntil([&] { return WindowOf(client, "LoginWnd.xml")["shown"].asBool(); }, kLong)) << tree.ErrText(pid);
  for (const auto& [target, text] : {std::pair<const char*, const char*>{"edt_account", "tester01"}, {"edt_password", "123456"}}) {
    Json::Value a(Json::objectValue);
    a["window"] = "LoginWnd.xml";
    a["target"] = target;
    a["text"] = text;
    ASSERT_TRUE(client.Call("type", a)["ok"].asBool());
  }
  Json::Value login(Json::objectValue);
  login["window"] = "LoginWnd.xml";
  login["target"] = "btn_login";
  ASSERT_TRUE(client.Call("click", login)["ok"].asBool());

  // The silent check after sign-in shows the window on its second page.
  Json::Value update;
  auto operate_text = [&] {
    Json::Value a(Json::objectValue);
    a["window"] = "UpdateWnd.xml";
    const Json::Value dump = client.Call("dump", a);
    std::function<std::string(const Json::Value&)> find = [&](const Json::Value& node) -> std::string {
      if (node["name"].asString() == "btn_operate") return node["text"].asString();
      for (const Json::Value& child : node["children"])
        if (std::string t = find(child); !t.empty()) return t;
      return "";
    };
    return find(dump["dump"]["root"]);
  };
  ASSERT_TRUE(WaitUntil([&] {
    update = WindowOf(client, "UpdateWnd.xml");
    return update["shown"].asBool() && operate_text() == "立即下载";
  }, kLong)) << tree.ErrText(pid);
  const Json::Value& r = update["rect"];
  const int width = r[2].asInt() - r[0].asInt(), height = r[3].asInt() - r[1].asInt();
  Json::Value dump_args(Json::objectValue);
  dump_args["window"] = "UpdateWnd.xml";
  const Json::Value dump = client.Call("dump", dump_args);
  Json::Value notes, operate, progress;
  ASSERT_TRUE(FindRect(dump["dump"]["root"], "rcedt_describe", &notes)) << dump;
  ASSERT_TRUE(FindRect(dump["dump"]["root"], "btn_operate", &operate));

  // Page 1, once drawn: the notes put ink on their box; the button shows its
  // own colour.
  const platform::ui::Rect notes_rect = RectOf(notes);
  orv::testing::ScreenshotCheck page("");
  ASSERT_TRUE(WaitUntil([&] {
    page = Shot(client, tree, "UpdateWnd.xml", "update-page1.png");
    return page.loaded() && page.InkCount(notes_rect, page.At(notes_rect.left + 2, notes_rect.bottom - 2)) > 20;
  }, kLong));
  EXPECT_EQ(page.width(), width);
  EXPECT_EQ(page.height(), height);
  EXPECT_TRUE(page.ColorAtCentre(RectOf(operate), 0x2D6FB7, 24)) << std::hex << page.At(
      (operate[0].asInt() + operate[2].asInt()) / 2, (operate[1].asInt() + operate[3].asInt()) / 2);

  // A real click on "立即下载": the download starts and its progress area
  // shows (it fails here: no object store is set up).
  orv::testing::XInput input(x->display());
  ASSERT_TRUE(input.ok());
  input.Click(r[0].asInt() + (operate[0].asInt() + operate[2].asInt()) / 2,
              r[1].asInt() + (operate[1].asInt() + operate[3].asInt()) / 2);
  input.Sync();
  ASSERT_TRUE(WaitUntil([&] {
    const Json::Value d = client.Call("dump", dump_args);
    return FindRect(d["dump"]["root"], "prgs_update", &progress) && progress[2].asInt() > progress[0].asInt() &&
           operate_text() != "立即下载";
  }, kLong)) << ui_automation::Compact(client.Call("dump", dump_args));
  // The bar's track is drawn (once the layout has settled) where the page
  // showed only its white background.
  platform::ui::Rect bar;
  int ink = 0;
  EXPECT_TRUE(WaitUntil([&] {
    const Json::Value d = client.Call("dump", dump_args);
    if (!FindRect(d["dump"]["root"], "prgs_update", &progress)) return false;
    bar = RectOf(progress);
    orv::testing::ScreenshotCheck busy = Shot(client, tree, "UpdateWnd.xml", "update-progress.png");
    ink = busy.loaded() ? busy.InkCount(bar, 0xFFFFFF, 8) : 0;
    return ink > bar.Width() * bar.Height() / 2;
  }, kLong)) << ink << " in " << bar.left << "," << bar.top << "," << bar.right << "," << bar.bottom;
  EXPECT_TRUE(page.OnlyBackground(bar, 0xFFFFFF, 8));
}

}  // namespace

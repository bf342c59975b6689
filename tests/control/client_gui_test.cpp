// The client on real windows: the same installation under the GTK backend
// on an Xvfb display of the test's own with a window manager. The login
// window appears at its layout's size, its screenshot has the structure of
// a drawn window, and a real click on its close button ends the program with 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client_tree.h"
#include "tests/support/screenshot_check.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_display.h"
#include "ui_automation_client.h"

namespace {

// The rectangle [l, t, r, b] of the control named `name` in a dump.
bool FindControl(const Json::Value& node, const std::string& name, Json::Value* rect) {
  if (node.isObject()) {
    if (node["name"].asString() == name && node["rect"].isArray()) {
      *rect = node["rect"];
      return true;
    }
    for (const std::string& key : node.getMemberNames())
      if (FindControl(node[key], name, rect)) return true;
  } else if (node.isArray()) {
    for (const Json::Value& child : node)
      if (FindControl(child, name, rect)) return true;
  }
  return false;
}

}  // namespace

TEST(ClientGui, TheLoginWindowShowsAndItsCloseButtonQuits) {
  std::string error;
  orv::testing::XvfbDisplay* x = orv::testing::XvfbDisplay::Shared(&error);
  ASSERT_NE(x, nullptr) << error;
  ASSERT_TRUE(x->StartWindowManager(&error)) << error;
  ClientTree tree;
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""},
                                     {"ORV_UI_BACKEND=gtk", "DISPLAY=" + x->display(), "GDK_BACKEND=x11",
                                      "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"});
  ui_automation::Client client;
  ASSERT_TRUE(client.Connect(tree.Socket(), 60000)) << tree.ErrText(pid);
  Json::Value login;
  ASSERT_TRUE(WaitUntil([&] {
    const Json::Value answer = client.Call("list");
    for (const Json::Value& w : answer["windows"])
      if (w["layout"].asString() == "LoginWnd.xml" && w["shown"].asBool()) {
        login = w;
        return true;
      }
    return false;
  }, 60000)) << ui_automation::Compact(client.Call("list"));
  const Json::Value& r = login["rect"];
  EXPECT_EQ(r[2].asInt() - r[0].asInt(), 380);
  EXPECT_EQ(r[3].asInt() - r[1].asInt(), 420);

  Json::Value args(Json::objectValue);
  args["window"] = "LoginWnd.xml";
  args["file"] = tree.Path("login.png");
  const Json::Value shot = client.Call("screenshot", args);
  ASSERT_TRUE(shot["ok"].asBool()) << ui_automation::Compact(shot);
  orv::testing::ScreenshotCheck check(shot["file"].asString());
  ASSERT_TRUE(check.loaded());
  EXPECT_EQ(check.width(), 380);
  EXPECT_EQ(check.height(), 420);
  // A drawn window: its title bar and fields put ink on the background.
  EXPECT_GT(check.InkCount(platform::ui::Rect{0, 0, 380, 420}, check.At(190, 410)), 200);

  Json::Value dump_args(Json::objectValue);
  dump_args["window"] = "LoginWnd.xml";
  Json::Value close;
  ASSERT_TRUE(FindControl(client.Call("dump", dump_args), "btn_close", &close));
  orv::testing::XInput input(x->display());
  ASSERT_TRUE(input.ok());
  input.Click(r[0].asInt() + (close[0].asInt() + close[2].asInt()) / 2,
              r[1].asInt() + (close[1].asInt() + close[3].asInt()) / 2);
  EXPECT_EQ(tree.Wait(pid, 30000), 0) << tree.ErrText(pid);
}

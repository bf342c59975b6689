// The client's tray icon as a real status item: the client under the GTK
// backend on an Xvfb display with a window manager, a session bus of the
// test's own and a status-notifier watcher in a second process. The item
// registers with the grey logo and the company name; its context menu,
// worked with real key presses, quits the program with 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <functional>
#include <string>

#include "client_tree.h"
#include "tests/platform/ui/gtk_peer_process.h"
#include "tests/platform/ui/session_bus.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_display.h"
#include "ui_automation_client.h"

namespace {

using platform::ui::testing::PeerProcess;
using platform::ui::testing::SessionBus;

constexpr int kLong = 60000;

TEST(ClientTrayGui, TheItemRegistersWithTheGreyLogoAndItsMenuQuits) {
  std::string error;
  orv::testing::XvfbDisplay* x = orv::testing::XvfbDisplay::Shared(&error);
  ASSERT_NE(x, nullptr) << error;
  ASSERT_TRUE(x->StartWindowManager(&error)) << error;
  ClientTree tree;
  SessionBus bus;  // the bus becomes this process's session bus, and so the peer's and the client's
  ASSERT_TRUE(bus.Start(tree.root(), &error)) << error;
  ::setenv("DISPLAY", x->display().c_str(), 1);
  PeerProcess watcher;
  const auto wait = [](const std::function<bool()>& done) { return WaitUntil(done, kLong); };
  ASSERT_EQ(watcher.Ask("watcher", wait), "ok");

  tree.Write("App/company.ini", "[INFOMATION]\nCOMPANY_NAME=Acme 托盘\nCOMPANY_ID=12\n");
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""},
                                     {"ORV_UI_BACKEND=gtk", "DISPLAY=" + x->display(), "GDK_BACKEND=x11",
                                      "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"});
  ASSERT_GT(pid, 0);
  const std::string registered = watcher.Ask("registered", wait);
  ASSERT_EQ(registered.rfind("registered ", 0), 0u) << registered << tree.ErrText(pid);
  const std::string service = registered.substr(11);
  // The item's picture (32 wide) and the company name as its tooltip.
  EXPECT_EQ(watcher.Ask("item " + service, wait), "item 32 Acme 托盘");
  ui_automation::Client client;
  ASSERT_TRUE(client.Connect(tree.Socket(), kLong)) << tree.ErrText(pid);
  const Json::Value icons = client.Call("tray")["icons"];
  ASSERT_EQ(icons.size(), 1u) << ui_automation::Compact(icons);
  EXPECT_EQ(icons[0]["icon"].asInt(), 102);

  // The watcher's host asks for the context menu; the user picks the last
  // entry ("退出") with the keyboard, and the quit question is answered OK.
  Json::Value answer(Json::objectValue);
  answer["action"] = "answer";
  answer["answer"] = "OK";
  answer["text"] = "您是否要退出本程序？";
  ASSERT_TRUE(client.Call("box", answer)["ok"].asBool());
  ASSERT_EQ(watcher.Ask("call " + service + " ContextMenu 200 200", wait), "ok");
  Json::Value menu;
  ASSERT_TRUE(WaitUntil([&] {
    menu = client.Call("menu")["menu"];
    return !menu.isNull();
  }, kLong)) << tree.ErrText(pid);
  ASSERT_GE(menu["items"].size(), 1u);
  EXPECT_EQ(menu["items"][menu["items"].size() - 1]["text"].asString(), "退出") << ui_automation::Compact(menu);
  orv::testing::XInput input(x->display());
  ASSERT_TRUE(input.ok());
  std::this_thread::sleep_for(std::chrono::seconds(1));  // mapped, with its grab
  input.Key("Up");
  input.Key("Return");
  input.Sync();
  EXPECT_EQ(tree.Wait(pid, kLong), 0) << tree.ErrText(pid);
  bool asked = false;
  for (const Json::Value& line : ui_automation::ReadTrace(tree.Trace()))
    if (line["event"] == "service" && line["service"] == "box" && line["what"] == "open")
      asked = asked || line["text"].asString() == "您是否要退出本程序？";
  EXPECT_TRUE(asked);
}

}  // namespace

// The client's tray icon through the whole program (headless tray, driven
// and read over the automation socket): the grey logo with the company name
// after start-up, and quitting from the icon's menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_tree.h"
#include "ui_automation_client.h"

namespace {

// Builds the argument object of one automation command from name and value pairs; a name given
// twice keeps its last value, since each pair is assigned in turn.
Json::Value Args(std::initializer_list<std::pair<const char*, Json::Value>> fields) {
  Json::Value a(Json::objectValue);
  for (const auto& [name, value] : fields) a[name] = value;
  return a;
}

// The client's icons as the tray holds them now.
Json::Value Icons(ui_automation::Client& client) { return client.Call("tray")["icons"]; }

// Polls for up to 60 s, because the socket can answer before the icon is there. `icon` is written
// only when the list has an entry, so after a timeout it keeps what the caller passed in.
bool WaitForIcon(ui_automation::Client& client, Json::Value* icon) {
  return WaitUntil([&] {
    const Json::Value icons = Icons(client);
    if (icons.empty()) return false;
    *icon = icons[0];
    return true;
  }, 60000);
}

TEST(ClientTray, AfterStartUpTheGreyLogoShowsWithTheCompanyNameCut) {
  ClientTree tree;
  // Three characters more than the 127 expected in the tooltip below. The name is plain ASCII, so
  // bytes and characters count the same and the cut cannot fall inside a character.
  const std::string name(130, 'N');
  tree.Write("App/company.ini", "[INFOMATION]\nCOMPANY_NAME=" + name + "\nCOMPANY_ID=12\n");
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""});
  ASSERT_GT(pid, 0);
  ui_automation::Client client;
  ASSERT_TRUE(client.Connect(tree.Socket(), 60000)) << tree.ErrText(pid);
  Json::Value icon;
  ASSERT_TRUE(WaitForIcon(client, &icon)) << tree.ErrText(pid);
  EXPECT_EQ(Icons(client).size(), 1u);
  EXPECT_EQ(icon["icon"].asInt(), 102) << ui_automation::Compact(icon);
  EXPECT_EQ(icon["tooltip"].asString(), name.substr(0, 127));
  EXPECT_TRUE(icon["present"].asBool());
  // Quit: the icon goes with the program.
  ASSERT_TRUE(client.Call("box", Args({{"action", "answer"}, {"answer", "OK"}}))["ok"].asBool());
  ASSERT_TRUE(client.Call("tray", Args({{"mouse", "rbuttondown"}, {"x", 10}, {"y", 10}}))["ok"].asBool());
  // The right click is answered without the menu being sure to be open, so the test polls until
  // "menu" is no longer null before it chooses an entry.
  ASSERT_TRUE(WaitUntil([&] { return !client.Call("menu")["menu"].isNull(); }, 30000));
  ASSERT_TRUE(client.Call("menu", Args({{"action", "choose"}, {"text", "退出"}}))["ok"].asBool());
  EXPECT_EQ(tree.Wait(pid, 30000), 0) << tree.ErrText(pid);
}

TEST(ClientTray, QuittingFromTheTrayMenuAsksFirstAndEndsWithZero) {
  ClientTree tree;
  const pid_t pid = tree.StartClient({"--portable", "userdir=\"data\""});
  ASSERT_GT(pid, 0);
  ui_automation::Client client;
  ASSERT_TRUE(client.Connect(tree.Socket(), 60000)) << tree.ErrText(pid);
  Json::Value icon;
  ASSERT_TRUE(WaitForIcon(client, &icon)) << tree.ErrText(pid);

  // Signed out, the menu offers the panel, about and quit.
  ASSERT_TRUE(client.Call("tray", Args({{"mouse", "rbuttondown"}, {"x", 10}, {"y", 10}}))["ok"].asBool());
  Json::Value menu;
  // The menu is kept from the same poll that ended the wait, so the entries compared below belong
  // to the answer that was seen to be non-null.
  ASSERT_TRUE(WaitUntil([&] {
    menu = client.Call("menu")["menu"];
    return !menu.isNull();
  }, 30000));
  std::vector<std::string> texts;
  for (const Json::Value& item : menu["items"]) texts.push_back(item["text"].asString());
  EXPECT_EQ(texts, (std::vector<std::string>{"打开主面板", "关于", "退出"})) << ui_automation::Compact(menu);

  // Cancel keeps the program; OK quits it.
  ASSERT_TRUE(client.Call("box", Args({{"action", "answer"}, {"answer", "Cancel"}, {"text", "您是否要退出本程序？"}}))["ok"]
                  .asBool());
  // The Cancel answer is queued before this choice, so the quit question finds it waiting as soon
  // as it opens.
  ASSERT_TRUE(client.Call("menu", Args({{"action", "choose"}, {"text", "退出"}}))["ok"].asBool());
  // The queue falling to 0 shows that the question was asked and took its answer. Without this
  // wait the check below could pass merely because the box had not opened yet.
  ASSERT_TRUE(WaitUntil([&] { return client.Call("box", Args({{"action", "list"}}))["queued"].asInt() == 0; }, 30000));
  // Wait gives -1 while the process is still running after the given time, here one second, and
  // otherwise the exit code.
  EXPECT_EQ(tree.Wait(pid, 1000), -1) << "Cancel keeps the program running";

  // Cancel used up the first answer, so the second round needs its own before the menu is opened
  // again.
  ASSERT_TRUE(client.Call("box", Args({{"action", "answer"}, {"answer", "OK"}, {"text", "您是否要退出本程序？"}}))["ok"]
                  .asBool());
  ASSERT_TRUE(client.Call("tray", Args({{"mouse", "rbuttondown"}, {"x", 10}, {"y", 10}}))["ok"].asBool());
  ASSERT_TRUE(WaitUntil([&] { return !client.Call("menu")["menu"].isNull(); }, 30000));
  ASSERT_TRUE(client.Call("menu", Args({{"action", "choose"}, {"text", "退出"}}))["ok"].asBool());
  EXPECT_EQ(tree.Wait(pid, 30000), 0) << tree.ErrText(pid);
}

}  // namespace

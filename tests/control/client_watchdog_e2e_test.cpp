// The watchdog with its real figures: a UI thread that hangs past 30 s gets
// one box; Cancel goes on watching, OK starts the portable starter and ends
// the program with 1. Slow (label "slow").
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <string>

#include "client_tree.h"
#include "ui_automation_client.h"

namespace {

using Clock = std::chrono::steady_clock;
const char kHangText[] = "当前程序无响应，您是否需要重新启动该程序？";

int HangBoxes(const std::string& trace) {
  int boxes = 0;
  for (const Json::Value& line : ui_automation::ReadTrace(trace))
    if (line["event"] == "service" && line["service"] == "box" && line["what"] == "open" &&
        line["text"].asString() == kHangText && line["caption"].asString() == "提示")
      ++boxes;
  return boxes;
}

bool StartAndWait(ClientTree& tree, ui_automation::Client& client, pid_t* pid, const std::string& answer) {
  *pid = tree.StartClient({"--portable", "userdir=\"data\""}, {"ORV_DIALOG_ANSWER=" + answer});
  if (!client.Connect(tree.Socket(), 60000)) return false;
  return WaitUntil([&] {
    const Json::Value answer = client.Call("list");
    for (const Json::Value& w : answer["windows"])
      if (w["layout"].asString() == "LoginWnd.xml" && w["shown"].asBool()) return true;
    return false;
  }, 60000);
}

void BlockUi(ui_automation::Client& client, int ms) {
  Json::Value args(Json::objectValue);
  args["ms"] = ms;
  (void)client.Send("block_ui", args);
}

}  // namespace

TEST(ClientWatchdog, CancelGoesOnWatchingAndOneBoxPerHang) {
  ClientTree tree;
  pid_t pid = 0;
  ui_automation::Client client;
  ASSERT_TRUE(StartAndWait(tree, client, &pid, "cancel")) << tree.ErrText(pid);
  const Clock::time_point began = Clock::now();
  BlockUi(client, 35000);
  ASSERT_TRUE(WaitUntil([&] { return HangBoxes(tree.Trace()) >= 1; }, 60000)) << tree.ErrText(pid);
  EXPECT_GE(Clock::now() - began, std::chrono::seconds(29));
  // The UI thread answers again at 35 s: no second box, and the program goes on.
  ASSERT_TRUE(WaitUntil([&] { return client.Call("list", Json::Value(Json::objectValue), 2000)["ok"].asBool(); },
                        60000));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(HangBoxes(tree.Trace()), 1);
  EXPECT_EQ(tree.Wait(pid, 0), -1);
  EXPECT_NE(tree.ErrText(pid).find("Main thread is suspened!"), std::string::npos);
}

TEST(ClientWatchdog, OkRestartsThroughTheStarterAndEndsWithOne) {
  ClientTree tree;
  // A stand-in starter that only records that it ran.
  tree.Write("portable", "#!/bin/sh\necho ran >> \"$(dirname \"$0\")/starter-runs\"\n");
  ASSERT_EQ(::chmod(tree.Path("portable").c_str(), 0755), 0);
  pid_t pid = 0;
  ui_automation::Client client;
  ASSERT_TRUE(StartAndWait(tree, client, &pid, "ok")) << tree.ErrText(pid);
  BlockUi(client, 60000);
  EXPECT_EQ(tree.Wait(pid, 90000), 1) << tree.ErrText(pid);
  ASSERT_TRUE(WaitUntil([&] { return tree.Read("starter-runs") == "ran\n"; }, 20000));
  EXPECT_EQ(HangBoxes(tree.Trace()), 1);
}

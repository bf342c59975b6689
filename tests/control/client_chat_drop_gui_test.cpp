// Files dragged onto a chat window on real windows: tester01's client under
// the GTK backend on an Xvfb display with a window manager, its one-to-one
// window with tester02 open; that user's client runs headless beside it,
// signed in at the same fixture, and holds the offers without answering.
// A second X client drags two files onto the window's title bar (the
// window's own drop layer, away from the page): two rows appear in the
// window's file-transfer list and stay while the other side waits, the
// other side's window shows both offers, the page shows both files' cards,
// and the screenshot shows the rows drawn with their icons, names and
// progress bars.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_offers_fixture.h"
#include "gui_client.h"
#include "tests/platform/ui/gtk_peer_process.h"
#include "tests/support/screenshot_check.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_display.h"

namespace {

using namespace offers_test;
using platform::ui::testing::PeerProcess;

platform::ui::Rect RectOf(const Json::Value& r) {
  return platform::ui::Rect{r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt()};
}

// The first control of that class in a dump's subtree.
const Json::Value* FindClass(const Json::Value& node, const std::string& cls) {
  if (node["class"].asString() == cls) return &node;
  for (const Json::Value& child : node["children"])
    if (const Json::Value* found = FindClass(child, cls)) return found;
  return nullptr;
}

// The texts of a row's labels, in tree order.
void Texts(const Json::Value& node, std::vector<std::string>* out) {
  if (!node["text"].asString().empty()) out->push_back(node["text"].asString());
  for (const Json::Value& child : node["children"]) Texts(child, out);
}

class ClientDropGui : public ClientOffers {};

TEST_F(ClientDropGui, TwoFilesDraggedOntoTheChatWindowShowTwoTransferRows) {
  // Only the session of the two users, with a line tester01 has read.
  Control(R"({"op":"chat.reset"})");
  Control(R"({"op":"chat.load","data":{"sessions":[{"session_id":3002,"session_type":1,"members":[1042,1043],)"
          R"("read":{"1042":1,"1043":1},)"
          R"("messages":[{"from_id":1043,"msg_type":1,"msg_content":"hello","msg_time":"1700000000000"}]}]}})");
  std::string error;
  orv::testing::XvfbDisplay* x = orv::testing::XvfbDisplay::Shared(&error);
  ASSERT_NE(x, nullptr) << error;
  ASSERT_TRUE(x->StartWindowManager(&error)) << error;
  ::setenv("DISPLAY", x->display().c_str(), 1);  // the drag source's display

  // The other side, headless.
  ClientTree other;
  ui_automation::Client receiver;
  const pid_t receiver_pid = StartSecondClient(other, receiver);
  ASSERT_FALSE(HasFailure());

  // tester01 on real windows: the panel's session row opens the chat window.
  const pid_t pid = StartGuiClient(tree_, server_.Port("serverlist"), x->display());
  ASSERT_GT(pid, 0);
  ui_automation::Client client;
  ASSERT_TRUE(Connect(client)) << tree_.ErrText(pid);
  ASSERT_TRUE(WaitShown(client, signin_test::kLogin)) << tree_.ErrText(pid);
  ASSERT_TRUE(Act(client, "type", "edt_account", "tester01"));
  ASSERT_TRUE(Act(client, "type", "edt_password", "123456"));
  ASSERT_TRUE(Act(client, "click", "btn_login"));
  ASSERT_TRUE(WaitShown(client, signin_test::kPanel)) << tree_.ErrText(pid);
  Json::Value row(Json::objectValue);
  row["window"] = signin_test::kPanel;
  row["target"] = "imlist_session > im_list_element";
  Json::Value answer;
  ASSERT_TRUE(WaitUntil([&] {
    answer = client.Call("dclick", row);
    return answer["ok"].asBool() && WaitUntil([&] { return Shown(client, kChat); }, 2000);
  }, kLong)) << answer << tree_.ErrText(pid);
  const Json::Value chat = WindowOf(client, kChat);

  // Two files, dragged by another X client onto the title bar.
  // From 1 MiB on, a file goes directly.
  tree_.Write("work/one.bin", Bytes(1100000, 4));
  tree_.Write("work/two.bin", Bytes(1200000, 5));
  PeerProcess drag;
  const auto wait = [](const std::function<bool()>& done) { return WaitUntil(done, kLong); };
  const std::string reply =
      drag.Ask("dragsource file://" + tree_.Path("work/one.bin") + " file://" + tree_.Path("work/two.bin"), wait);
  ASSERT_EQ(reply, "ok 50 50");
  orv::testing::XInput input(x->display());
  ASSERT_TRUE(input.ok());
  const int tx = chat["rect"][0].asInt() + 200, ty = chat["rect"][1].asInt() + 20;
  input.MoveTo(50, 50);
  input.Button(1, true);
  for (int i = 1; i <= 20; ++i) {
    input.MoveTo(50 + (tx - 50) * i / 20, 50 + (ty - 50) * i / 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  input.MoveTo(tx + 5, ty + 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  input.Button(1, false);
  input.Sync();

  // Two rows, one per file, and they stay while the other side holds the offers.
  std::vector<Json::Value> rows;
  auto names = [&] {
    std::set<std::string> found;
    for (const Json::Value& r : rows) {
      std::vector<std::string> texts;
      Texts(r, &texts);
      for (const std::string& t : texts)  // the name and the size
        for (const char* name : {"one.bin(", "two.bin("})
          if (t.rfind(name, 0) == 0) found.insert(name);
    }
    return found;
  };
  ASSERT_TRUE(WaitUntil([&] {
    rows = Rows(client);
    return rows.size() == 2 && names().size() == 2;
  }, kLong)) << rows.size() << " rows\n" << tree_.ErrText(pid);
  EXPECT_TRUE(WaitUntil([&] { return Shown(receiver, kChat) && Rows(receiver).size() == 2; }, kLong))
      << other.ErrText(receiver_pid);
  rows = Rows(client);
  ASSERT_EQ(rows.size(), 2u);
  // The page shows a card for each file: two sends started together still
  // make two messages.
  Json::Value eval(Json::objectValue);
  eval["window"] = kChat;
  eval["target"] = "im_msg_display";
  eval["script"] = "document.querySelectorAll('#messages .card').length";
  std::string cards;
  EXPECT_TRUE(WaitUntil([&] {
    cards = client.Call("page_eval", eval)["result"].asString();
    return cards == "2";
  }, kLong)) << cards;

  // The screenshot: each row drawn (its name, its links) and its progress bar's place.
  Json::Value shot_args(Json::objectValue);
  shot_args["window"] = kChat;
  shot_args["file"] = tree_.Path("chat_window_drop.png");
  const Json::Value shot = client.Call("screenshot", shot_args);
  ASSERT_TRUE(shot["ok"].asBool()) << shot;
  orv::testing::ScreenshotCheck check(shot["file"].asString());
  ASSERT_TRUE(check.loaded());
  for (const Json::Value& r : rows) {
    const platform::ui::Rect area = RectOf(r["rect"]);
    ASSERT_GT(area.right - area.left, 100) << ui_automation::Compact(r);
    const uint32_t background = check.At(area.left + 2, area.top + 2);
    EXPECT_GT(check.InkCount(area, background), 150) << "row " << ui_automation::Compact(r["rect"]) << " "
                                                      << shot["file"].asString();
    const Json::Value* icon = FindClass(r, "ControlUI");  // the file's icon comes first
    ASSERT_NE(icon, nullptr) << ui_automation::Compact(r);
    EXPECT_GT(check.InkCount(RectOf((*icon)["rect"]), background), 100) << "no file icon drawn";
    const Json::Value* bar = FindClass(r, "ProgressUI");
    ASSERT_NE(bar, nullptr) << ui_automation::Compact(r);
    const platform::ui::Rect bar_rect = RectOf((*bar)["rect"]);
    EXPECT_GT(bar_rect.right - bar_rect.left, 40);
    EXPECT_GT(check.InkCount(bar_rect, background, 8), (bar_rect.right - bar_rect.left) / 2)
        << "no bar drawn at " << ui_automation::Compact((*bar)["rect"]);
  }
  ::kill(receiver_pid, SIGTERM);
  ::kill(pid, SIGTERM);
  (void)other.Wait(receiver_pid, 15000);
  (void)tree_.Wait(pid, 15000);
}

}  // namespace

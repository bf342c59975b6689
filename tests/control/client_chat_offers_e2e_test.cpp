// Direct file offers through the whole client program: tester01 (1042) is
// signed in to the chat-server fixture, which offers a file as user 1002
// and serves its blocks on loopback. The offer opens the chat window with
// a row in its file-transfer list; the row's "接收" fetches the file into
// the user's file folder, and the file card says where it went. A second
// offer is accepted and then cancelled by the sender while its blocks are
// cut off: the card says so, and nothing appears under the file's name.
// Then two client programs: tester02 (1043), in a tree of its own,
// sends a file directly from its chat window to tester01, who takes it
// from the row, and both cards say it is done.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "client_offers_fixture.h"

namespace {

using namespace offers_test;

TEST_F(ClientOffers, AnAcceptedOfferArrivesWithItsBytesAndTheCardSaysWhere) {
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  const std::string bytes = Bytes(700000, 1);
  ASSERT_NO_FATAL_FAILURE(Offer("offer-accepted", "report.bin", bytes));
  ASSERT_NO_FATAL_FAILURE(AcceptTheOffer(client, pid));

  const std::string target = std::string(kFileFolder) + "report.bin";
  EXPECT_TRUE(WaitUntil([&] { return tree_.Exists(target) && tree_.Read(target) == bytes; }, kLong))
      << tree_.ErrText(pid);
  // Done: the row leaves the list and the card shows where the file is.
  EXPECT_TRUE(WaitUntil([&] { return Rows(client).empty(); }, kLong));
  EXPECT_TRUE(WaitUntil([&] { return CardSays(client, "完成", "成功存至" + tree_.Path(target)); }, kLong))
      << Cards(client);
  // The sender heard of the finished transfer.
  (void)server_.Control(R"({"op":"ping"})");
  EXPECT_FALSE(server_.Events(ChatServerProcess::Named("peer-finish")).empty());
  ::kill(pid, SIGTERM);
  (void)tree_.Wait(pid, 15000);
}

TEST_F(ClientOffers, AnOfferTheSenderCancelsMidwayShowsCancelledAndLeavesNoFile) {
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  // The link is cut inside the second block; the client keeps reconnecting.
  ASSERT_NO_FATAL_FAILURE(Offer("offer-cancelled", "plan.bin", Bytes(1000000, 2), 300000));
  ASSERT_NO_FATAL_FAILURE(AcceptTheOffer(client, pid));
  ASSERT_TRUE(WaitUntil([&] {
    (void)server_.Control(R"({"op":"ping"})");
    return !server_.Events(ChatServerProcess::Named("proxy-cut")).empty();
  }, kLong)) << tree_.ErrText(pid);

  Json::Value cancel(Json::objectValue);
  cancel["file_url"] = "offer-cancelled";
  cancel["requestor"] = 0;  // the sender
  cancel["ret_code"] = -114;
  cancel["ret_message"] = "";
  ASSERT_NO_FATAL_FAILURE(Push(50005, "im_p2p.P2pDirectFinishFileTransferReq", cancel));
  EXPECT_TRUE(WaitUntil([&] { return CardSays(client, "取消", "对方取消了传输。"); }, kLong)) << Cards(client);
  EXPECT_TRUE(WaitUntil([&] { return Rows(client).empty(); }, kLong));
  // No file under the offered name.
  EXPECT_FALSE(tree_.Exists(std::string(kFileFolder) + "plan.bin"));
  std::string listed;
  for (const std::string& name : tree_.List(kFileFolder)) listed += name + " ";
  EXPECT_EQ(listed.find("plan.bin "), std::string::npos) << listed;
  ::kill(pid, SIGTERM);
  (void)tree_.Wait(pid, 15000);
}

TEST_F(ClientOffers, ADirectSendBetweenTwoClientProgramsArrivesWithItsBytes) {
  ui_automation::Client receiver;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(receiver, &pid));
  // The sender: its own tree and user, the same fixture.
  ClientTree other;
  ui_automation::Client sender;
  const pid_t sender_pid = StartSecondClient(other, sender);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(OpenUnreadByTray(sender)) << other.ErrText(sender_pid);

  const std::string bytes = Bytes(1500000, 3);  // from 1 MiB on a file goes directly
  other.Write("work/direct.bin", bytes);
  // The dialog's answer first: the menu's choice opens it before it is answered.
  Json::Value a(Json::objectValue);
  a["action"] = "answer";
  a["path"] = other.Path("work/direct.bin");
  ASSERT_TRUE(sender.Call("file", a)["ok"].asBool());
  Json::Value click(Json::objectValue);
  click["window"] = kChat;
  click["target"] = "btn_send_file";
  const int64_t clicked = sender.Send("click", click);
  ASSERT_GT(clicked, 0);
  Json::Value answer;
  ASSERT_TRUE(WaitUntil([&] {
    answer = sender.Call("menu", ParseJson(R"({"action":"choose","text":"发送文件"})"));
    return answer["ok"].asBool();
  }, kLong)) << answer;
  EXPECT_TRUE(sender.Wait(clicked, &answer, kLong));
  // The sender's row waits for the other side.
  EXPECT_TRUE(WaitUntil([&] { return Rows(sender).size() == 1; }, kLong)) << other.ErrText(sender_pid);

  ASSERT_NO_FATAL_FAILURE(AcceptTheOffer(receiver, pid));
  const std::string target = std::string(kFileFolder) + "direct.bin";
  EXPECT_TRUE(WaitUntil([&] { return tree_.Exists(target) && tree_.Read(target) == bytes; }, kLong))
      << tree_.ErrText(pid) << other.ErrText(sender_pid);
  EXPECT_TRUE(WaitUntil([&] { return Rows(receiver).empty() && Rows(sender).empty(); }, kLong));
  EXPECT_TRUE(WaitUntil([&] { return CardSays(receiver, "完成", "成功存至" + tree_.Path(target)); }, kLong))
      << Cards(receiver);
  EXPECT_TRUE(WaitUntil([&] { return CardSays(sender, "完成", "成功发送文件。"); }, kLong)) << Cards(sender);
  // Both went through the server's relay, the blocks never did.
  (void)server_.Control(R"({"op":"ping"})");
  EXPECT_FALSE(server_.Events(ChatServerProcess::Named("relay")).empty());
  ::kill(sender_pid, SIGTERM);
  ::kill(pid, SIGTERM);
  (void)other.Wait(sender_pid, 15000);
  (void)tree_.Wait(pid, 15000);
}

}  // namespace

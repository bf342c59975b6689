// Files through the whole client program, on the sign-in tests' fixture:
// signed in to the chat-server fixture (a two-person session with user 1002
// and an unread message from it), the tray click opens that chat window, and
// its "发送离线文件" sends a file chosen in the (scripted) file dialog to the
// object-store fixture; the file message then reaches the server.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_signin_fixture.h"
#include "oss_fixture.h"

namespace {

using signin_test::Fields;
using signin_test::kLong;

constexpr const char* kChat = "SessionWnd.xml";

// The sign-in fixture's tester01 is user 1042.
class ClientFiles : public signin_test::SignIn {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SignIn::SetUp());
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    Control(R"({"op":"chat.load","data":{"sessions":[{"session_id":3001,"session_type":1,"members":[1042,1002],)"
            R"("messages":[{"from_id":1002,"msg_type":1,"msg_content":"hello","msg_time":"1700000000000"}]}],)"
            R"("token":{"accessKeyId":"test-id","accessKeySecret":"test-secret","securityToken":"test-token",)"
            R"("expire_seconds":"3600"}}})");
    WriteSettings();
    ASSERT_NO_FATAL_FAILURE(UseObjectStore(oss_));
  }

  // The services the client used (boxes, dialogs, menus), for a failure.
  std::string Services() {
    std::string out;
    for (const Json::Value& line : ui_automation::ReadTrace(tree_.Trace()))
      if (line["event"] == "service") out += ui_automation::Compact(line) + "\n";
    return out;
  }

  orvtest::OssFixture oss_;
};

TEST_F(ClientFiles, AnOfflineFileChosenInTheChatWindowReachesTheObjectStore) {
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  ASSERT_NO_FATAL_FAILURE(OpenUnreadChat(client, pid));

  std::string bytes(700000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 253);
  tree_.Write("work/plan.bin", bytes);
  // The dialog's answer is queued first: the menu's choice opens the dialog
  // before that command is answered. "btn_send_file" offers its menu;
  // "发送离线文件" asks for the file.
  Json::Value answer = client.Call("file", Fields({{"action", "answer"}, {"path", tree_.Path("work/plan.bin")}}));
  ASSERT_TRUE(answer["ok"].asBool()) << answer;
  const int64_t clicked = client.Send("click", Fields({{"window", kChat}, {"target", "btn_send_file"}}));
  ASSERT_GT(clicked, 0);
  ASSERT_TRUE(WaitUntil([&] {
    answer = client.Call("menu", Fields({{"action", "choose"}, {"text", "发送离线文件"}}));
    return answer["ok"].asBool();
  }, kLong)) << answer;
  EXPECT_TRUE(client.Wait(clicked, &answer, kLong));

  // The upload completes under the session and the sender.
  std::string key;
  ASSERT_TRUE(WaitUntil([&] {
    for (const Json::Value& r : oss_.Requests()) {
      const std::string k = r["key"].asString();
      std::string stored;
      if (k.rfind("3001/1042/", 0) == 0 && oss_.ObjectBytes(r["bucket"].asString(), k, &stored) &&
          stored == bytes) {
        key = k;
        return true;
      }
    }
    return false;
  }, kLong)) << Services();
  // Then the file message reaches the server for 1002, naming the object.
  const std::string name = key.substr(key.rfind('/') + 1);
  Json::Value message;
  EXPECT_TRUE(WaitUntil([&] {
    (void)server_.Control(R"({"op":"ping"})");
    for (const Json::Value& e : server_.Events(signin_test::ChatServerProcess::Received(1101))) {
      const std::string body = ui_automation::Compact(e["body"]);
      if (body.find(name) != std::string::npos) {
        message = e["body"];
        return true;
      }
    }
    return false;
  }, kLong)) << "no message names " << name;
  EXPECT_NE(ui_automation::Compact(message).find("plan.bin"), std::string::npos) << message;
  ::kill(pid, SIGTERM);
  (void)tree_.Wait(pid, 15000);
}

}  // namespace

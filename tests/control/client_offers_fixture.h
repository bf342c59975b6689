// The whole-program file-transfer tests' fixture: tester01 (1042) signed in
// to the chat-server fixture in one client tree, the fixture offering files
// as 1002 (serving the blocks on loopback), a second client program signed
// in as tester02 (1043) in a tree of its own, and readers of a chat
// window's transfer rows and of its (recorded) page's card updates.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_signin_fixture.h"
#include "common/md5_util.h"

namespace offers_test {

using signin_test::ChatServerProcess;
using signin_test::kLong;
using signin_test::ParseJson;

constexpr const char* kChat = "SessionWnd.xml";
constexpr const char* kFileFolder = "App/data/1042/file/";

inline std::string Bytes(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 977) % 251);
  return bytes;
}

// Every control of that name in a dump's tree, in tree order.
inline void FindAll(const Json::Value& node, const std::string& name, std::vector<Json::Value>* out) {
  if (node["name"].asString() == name) out->push_back(node);
  for (const Json::Value& child : node["children"]) FindAll(child, name, out);
}

class ClientOffers : public signin_test::SignIn {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SignIn::SetUp());
    // 3002 holds a message of 1042 that 1043 has not read.
    Control(R"({"op":"chat.load","data":{"sessions":[{"session_id":3001,"session_type":1,"members":[1042,1002]},)"
            R"({"session_id":3002,"session_type":1,"members":[1042,1043],"read":{"1042":1},)"
            R"("messages":[{"from_id":1042,"msg_type":1,"msg_content":"hello","msg_time":"1700000000000"}]}]}})");
    // tester02 signs in without a code (the fixture's accounts are replaced whole).
    std::string accounts = R"({"op":"accounts","accounts":{)";
    for (const auto& [name, uid] : {std::pair<const char*, int>{"tester01", 1042}, {"tester02", 1043}})
      accounts += std::string(uid == 1042 ? "" : ",") + "\"" + name + R"(":{"digest":")" + signin_test::kDigest +
                  R"(","uid":)" + std::to_string(uid) + R"(,"name":"Tester","companies":[{"cid":12,)"
                  R"("short_name":"Twelve","is_admin":0,"oa_url":"https://oa.example/12"}]})";
    Control(accounts + "}}");
    WriteSettings();
  }

  // The fixture serves `bytes` as `url` (behind a proxy cutting after
  // `cut_after` bytes when that is above 0) and offers it to 1042 as 1002.
  void Offer(const std::string& url, const std::string& name, const std::string& bytes, int cut_after = 0) {
    tree_.Write("served-" + url, bytes);
    Json::Value serve(Json::objectValue);
    serve["op"] = "peer-serve";
    serve["file"] = tree_.Path("served-" + url);
    serve["fileUrl"] = url;
    int port = server_.Control(serve)["peerPort"].asInt();
    ASSERT_GT(port, 0);
    if (cut_after > 0) {
      Json::Value proxy(Json::objectValue);
      proxy["op"] = "proxy";
      proxy["port"] = port;
      proxy["cutAfterBytes"] = cut_after;
      port = server_.Control(proxy)["proxyPort"].asInt();
      ASSERT_GT(port, 0);
    }
    std::string md5;
    ASSERT_EQ(util::GetFileMd5Base64(tree_.Path("served-" + url), md5), 0);
    Json::Value inner(Json::objectValue);
    inner["file_url"] = url;
    Json::Value address(Json::objectValue);
    address["ip"] = "127.0.0.1";
    address["port"] = std::to_string(port);
    inner["service_addr"].append(address);
    inner["original_file_name"] = name;
    inner["file_size"] = std::to_string(bytes.size());
    inner["file_block_size"] = 200000;
    inner["file_block_count"] = std::to_string((bytes.size() + 199999) / 200000);
    inner["md5"] = md5;
    Push(50001, "im_p2p.P2pDirectSendFileReq", inner);
  }
  // A relayed message of 1002 to 1042's chat link.
  void Push(int cmd, const char* type, const Json::Value& inner) {
    const auto signed_in = server_.Events(ChatServerProcess::Sent(8));
    ASSERT_FALSE(signed_in.empty());
    Json::Value push(Json::objectValue);
    push["op"] = "relay-push";
    push["conn"] = signed_in.back()["conn"].asInt();
    push["fromUid"] = 1002;
    push["innerCmd"] = cmd;
    push["innerType"] = type;
    push["inner"] = inner;
    ASSERT_EQ(server_.Control(push)["event"].asString(), "ok");
  }

  // Starts the second client in `other` (`env` added) and signs it in as tester02 (1043).
  pid_t StartSecondClient(ClientTree& other, ui_automation::Client& sender, const std::vector<std::string>& env = {}) {
    other.Write("App/data/setting.ini",
                "[SETTING]\nSERVER=127.0.0.1\nPORT=" + std::to_string(server_.Port("serverlist")) + "\n");
    std::vector<std::string> all{"OA_BROWSER_PROGRAM=true"};
    all.insert(all.end(), env.begin(), env.end());
    const pid_t pid = other.StartClient({"--portable", "userdir=\"data\""}, all);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(sender.Connect(other.Socket(), kLong)) << other.ErrText(pid);
    EXPECT_TRUE(WaitShown(sender, signin_test::kLogin)) << other.ErrText(pid);
    FillBoth(sender, "tester02", "123456");
    EXPECT_TRUE(Act(sender, "click", "btn_login"));
    EXPECT_TRUE(WaitShown(sender, signin_test::kPanel)) << other.ErrText(pid);
    return pid;
  }
  // The tray click opens the client's unread session.
  bool OpenUnreadByTray(ui_automation::Client& client) {
    return WaitUntil([&] {
      if (Shown(client, kChat)) return true;
      (void)client.Call("tray", ParseJson(R"({"mouse":"lbuttondown","x":5,"y":5})"));
      return Shown(client, kChat);
    }, kLong) && LoadPage(client);
  }

  // The headless chat page of the client's window "loads" (a real page does
  // by itself): the window then takes part in its session.
  bool LoadPage(ui_automation::Client& client) {
    Json::Value a(Json::objectValue);
    a["window"] = kChat;
    a["target"] = "im_msg_display";
    return WaitUntil([&] { return client.Call("page_loaded", a)["ok"].asBool(); }, kLong);
  }

  // The transfer rows of the chat window, in order.
  std::vector<Json::Value> Rows(ui_automation::Client& client) {
    Json::Value a(Json::objectValue);
    a["window"] = kChat;
    std::vector<Json::Value> rows;
    FindAll(client.Call("dump", a)["dump"]["root"], "download_element", &rows);
    return rows;
  }
  // The shown link texts of a row.
  static std::vector<std::string> Links(const Json::Value& row) {
    std::vector<Json::Value> links;
    FindAll(row, "download_link", &links);
    std::vector<std::string> shown;
    for (const Json::Value& l : links)
      if (l["visible"].asBool()) shown.push_back(l["text"].asString());
    return shown;
  }
  // Waits for the one row offering the file, then takes its "接收".
  void AcceptTheOffer(ui_automation::Client& client, pid_t pid) {
    std::vector<Json::Value> rows;
    ASSERT_TRUE(WaitUntil([&] {
      rows = Rows(client);
      return rows.size() == 1 && Links(rows[0]) == std::vector<std::string>{"接收", "另存为", "取消"};
    }, kLong)) << (rows.empty() ? std::string("no row") : ui_automation::Compact(rows[0])) << tree_.ErrText(pid);
    EXPECT_TRUE(Shown(client, kChat));
    EXPECT_TRUE(LoadPage(client));
    Json::Value a(Json::objectValue);
    a["window"] = kChat;
    a["target"] = "download_element > download_link#0";
    const Json::Value answer = client.Call("click", a);
    ASSERT_TRUE(answer["ok"].asBool()) << answer;
  }
  // The file cards the chat page was given, in order: the recorded page's
  // "sendMessage" (a new one replaces the shown one of its id) and
  // "modifyCardInfo" calls of cards.
  std::vector<Json::Value> CardUpdates(ui_automation::Client& client) {
    Json::Value a(Json::objectValue);
    a["window"] = kChat;
    a["target"] = "im_msg_display";
    std::vector<Json::Value> out;
    const Json::Value answer = client.Call("page_scripts", a);
    for (const Json::Value& s : answer["scripts"]) {
      const std::string script = s.asString();
      const size_t open = script.find('(');
      const size_t end = script.rfind(");");
      if (open == std::string::npos || end == std::string::npos || end < open) continue;
      const std::string function = script.substr(0, open);
      if (function != "sendMessage" && function != "modifyCardInfo") continue;
      const Json::Value object = ParseJson(script.substr(open + 1, end - open - 1));
      if (object.isObject() && object.isMember("cardid")) out.push_back(object);
    }
    return out;
  }
  // The last card shown says that.
  bool CardSays(ui_automation::Client& client, const std::string& notes, const std::string& description) {
    const std::vector<Json::Value> cards = CardUpdates(client);
    return !cards.empty() && cards.back()["notes"].asString() == notes &&
           cards.back()["describe"].asString() == description;
  }
  // For a failure: the page's calls (their first characters).
  std::string Cards(ui_automation::Client& client) {
    Json::Value a(Json::objectValue);
    a["window"] = kChat;
    a["target"] = "im_msg_display";
    const Json::Value answer = client.Call("page_scripts", a);
    if (!answer["ok"].asBool()) return ui_automation::Compact(answer);
    std::string out;
    for (const Json::Value& s : answer["scripts"]) out += s.asString().substr(0, 80) + "\n";
    const std::vector<Json::Value> cards = CardUpdates(client);
    if (!cards.empty()) out += "last card: " + ui_automation::Compact(cards.back());
    return out;
  }
};

}  // namespace offers_test

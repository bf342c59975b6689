// The whole-program sign-in tests' fixture: a client tree with a recording
// stand-in browser, the chat-server fixture with two accounts, and the
// automation client's helpers for the login window, the trace and the tray.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client_tree.h"
#include "store/database_util.h"
#include "support/chat_server_process.h"
#include "ui_automation_client.h"

namespace signin_test {

using Clock = std::chrono::steady_clock;
using protocol_test::ChatServerProcess;
using protocol_test::ParseJson;

constexpr const char* kLogin = "LoginWnd.xml";
constexpr const char* kPanel = "MainWnd.xml";
// "123456" salted, as the facade sends it.
constexpr const char* kDigest = "7c107ff5a06da104c22d25a59a92f1e3";
constexpr int kLong = 60000;
// The upgrade service's answer when this client is the newest.
constexpr const char* kNoNewerVersion = R"({"ret_code":0,"ret_message":"ok","upgrade":0,"force_upgrade":0,"version":100})";

inline Json::Value Args(const std::string& json) { return ParseJson(json); }
inline Json::Value Fields(std::initializer_list<std::pair<const char*, Json::Value>> fields) {
  Json::Value a(Json::objectValue);
  for (const auto& [name, value] : fields) a[name] = value;
  return a;
}

// The first control of that name in a dump's tree.
inline const Json::Value* FindControl(const Json::Value& node, const std::string& name) {
  if (node["name"].asString() == name) return &node;
  for (const Json::Value& child : node["children"])
    if (const Json::Value* found = FindControl(child, name)) return found;
  return nullptr;
}

class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    // No newer version: the update check after sign-in stays out of the way.
    Control(std::string(R"({"op":"signin.data","upgrade":)") + kNoNewerVersion + "}");
    // The panel's load after sign-in asks for the organisation and the
    // sessions: an empty data set answers them.
    Control(R"({"op":"chat.load","data":{}})");
    SetAccounts(R"([{"cid":12,"short_name":"Twelve","is_admin":0,"oa_url":"https://oa.example/12"}])");
  }
  void TearDown() override { EXPECT_TRUE(server_.Stop()); }

  void Control(const std::string& json) {
    ASSERT_EQ(server_.Control(json.c_str())["event"].asString(), "ok") << json;
  }
  // Two accounts the fixture signs in by the digest of "123456".
  void SetAccounts(const std::string& companies) {
    std::string accounts = R"({"op":"accounts","accounts":{)";
    for (const auto& [name, uid] : {std::pair<const char*, int>{"tester01", 1042}, {"13800000042", 1043}}) {
      if (uid != 1042) accounts += ",";
      accounts += std::string("\"") + name + R"(":{"digest":")" + kDigest + R"(","uid":)" + std::to_string(uid) +
                  R"(,"name":"Tester","companies":)" + companies + "}";
    }
    Control(accounts + "}}");
  }
  void WriteSettings(const std::string& extra = "", const std::string& folder = "data") {
    tree_.Write("App/" + folder + "/setting.ini", "[SETTING]\nSERVER=127.0.0.1\nPORT=" +
                                                       std::to_string(server_.Port("serverlist")) + "\n" + extra);
  }
  // The object store the client's facade talks to (an OssFixture), in the
  // common database of the installation's data folder.
  template <class ObjectStore>
  void UseObjectStore(const ObjectStore& oss) {
    Configure({{"OSS_ENDPOINT", oss.endpoint()},
               {"OSS_IMAGE_ENDPOINT", oss.image_endpoint()},
               {"OSS_CA_FILE", oss.ca_file()},
               {"OSS_PATH_STYLE", "1"}});
  }
  // Installation settings: rows of the common database in the user folder
  // (0700, as the client keeps it), read by the client when it starts. Tests
  // that use them link `store`.
  void Configure(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& folder = "data") {
    const std::string path = tree_.Path("App/" + folder);
    ASSERT_TRUE(::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) << path;
    ::chmod(path.c_str(), 0700);
    util::DatabaseUtil store;
    store.SetBaseFolder(path);
    ASSERT_TRUE(store.OpenCommonDatabase());
    for (const auto& [key, value] : rows) ASSERT_TRUE(store.InsertConfiguration(key, value)) << key;
  }
  // Every client gets a stand-in browser for the OA pages (AUTORUN_OA is on
  // by default): it records its arguments and the page it was told to open.
  pid_t Start(std::vector<std::string> env = {}, const std::string& folder = "data") {
    if (!tree_.Exists("browser.sh")) {
      tree_.Write("browser.sh", "#!/bin/sh\nn=$$\nprintf '%s\\n' \"$@\" > '" + tree_.Path("browser-") +
                                    "'$n.args\nfor a in \"$@\"; do case \"$a\" in --app=file://*) cat \"${a#--app=file://}\" > '" +
                                    tree_.Path("browser-") + "'$n.page;; esac; done\n" +
                                    (browser_stays_ ? "exec sleep 300\n" : ""));
      ::chmod(tree_.Path("browser.sh").c_str(), 0755);
    }
    env.insert(env.begin(), "OA_BROWSER_PROGRAM=" + tree_.Path("browser.sh"));
    const pid_t pid = tree_.StartClient({"--portable", "userdir=\"" + folder + "\""}, env);
    EXPECT_GT(pid, 0);
    return pid;
  }
  bool Connect(ui_automation::Client& client) { return client.Connect(tree_.Socket(), kLong); }
  // Starts a client and waits until its login window shows.
  void Open(ui_automation::Client& client, pid_t* pid, const std::vector<std::string>& env = {}) {
    *pid = Start(env);
    ASSERT_TRUE(Connect(client)) << tree_.ErrText(*pid);
    ASSERT_TRUE(WaitShown(client, kLogin)) << tree_.ErrText(*pid);
  }
  // Signs in as tester01 from the shown login window until the panel shows.
  void SignInAs(ui_automation::Client& client, pid_t pid) {
    FillBoth(client, "tester01", "123456");
    ASSERT_TRUE(Act(client, "click", "btn_login"));
    ASSERT_TRUE(WaitShown(client, kPanel)) << tree_.ErrText(pid);
  }
  // Starts a client and signs in as tester01 until the panel shows.
  void OpenSignedIn(ui_automation::Client& client, pid_t* pid) {
    ASSERT_NO_FATAL_FAILURE(Open(client, pid));
    ASSERT_NO_FATAL_FAILURE(SignInAs(client, *pid));
  }
  // Types both boxes.
  void FillBoth(ui_automation::Client& client, const std::string& account, const std::string& password) {
    Fill(client, "edt_account", account);
    Fill(client, "edt_password", password);
  }

  bool Shown(ui_automation::Client& client, const std::string& layout) {
    const Json::Value answer = client.Call("list");
    for (const Json::Value& w : answer["windows"])
      if (w["layout"].asString() == layout && w["shown"].asBool()) return true;
    return false;
  }
  bool WaitShown(ui_automation::Client& client, const std::string& layout, bool shown = true) {
    if (WaitUntil([&] { return Shown(client, layout) == shown; }, kLong)) return true;
    ADD_FAILURE() << ui_automation::Compact(client.Call("list"));
    return false;
  }
  Json::Value ControlOf(ui_automation::Client& client, const std::string& name) {
    return ControlIn(client, kLogin, name);
  }
  Json::Value ControlIn(ui_automation::Client& client, const std::string& window, const std::string& name) {
    Json::Value a(Json::objectValue);
    a["window"] = window;
    const Json::Value dump = client.Call("dump", a);
    const Json::Value* found = FindControl(dump["dump"]["root"], name);
    return found ? *found : Json::Value();
  }
  bool Act(ui_automation::Client& client, const std::string& cmd, const std::string& target,
           const std::string& text = "") {
    Json::Value a(Json::objectValue);
    a["window"] = kLogin;
    a["target"] = target;
    if (cmd == "type") a["text"] = text;
    const Json::Value answer = client.Call(cmd, a);
    EXPECT_TRUE(answer["ok"].asBool()) << cmd << " " << target << ": " << answer;
    return answer["ok"].asBool();
  }
  // Empties an edit box from its end and types the text.
  void Fill(ui_automation::Client& client, const std::string& target, const std::string& text) {
    ASSERT_TRUE(Act(client, "focus", target));
    Json::Value a(Json::objectValue);
    a["window"] = kLogin;
    a["key"] = "end";
    (void)client.Call("key", a);
    ASSERT_TRUE(Act(client, "type", target, std::string(24, '\b')));
    if (!text.empty()) {
      ASSERT_TRUE(Act(client, "type", target, text));
    }
  }
  // Marks the trace; the waits below look only after the last mark.
  void Mark(ui_automation::Client& client) {
    mark_ = "m" + std::to_string(++marks_);
    Json::Value a(Json::objectValue);
    a["text"] = mark_;
    ASSERT_TRUE(client.Call("trace_mark", a)["ok"].asBool());
  }
  // The login window's message texts since the last mark, in order.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    bool after = mark_.empty();
    for (const Json::Value& line : ui_automation::ReadTrace(tree_.Trace())) {
      if (line["event"] == "mark" && line["text"] == mark_) after = true;
      if (after && line["event"] == "property" && line["name"] == "lb_message" && line["property"] == "text")
        out.push_back(line["value"].asString());
    }
    return out;
  }
  bool WaitMessage(const std::string& text) {
    return WaitUntil([&] {
      for (const std::string& m : Messages())
        if (m == text) return true;
      return false;
    }, kLong);
  }
  // The tray's click opens the session with an unread message in its chat window.
  void OpenUnreadChat(ui_automation::Client& client, pid_t pid) {
    ASSERT_TRUE(WaitUntil([&] {
      if (Shown(client, "SessionWnd.xml")) return true;
      (void)client.Call("tray", Fields({{"mouse", "lbuttondown"}, {"x", 5}, {"y", 5}}));
      return Shown(client, "SessionWnd.xml");
    }, kLong)) << tree_.ErrText(pid);
  }
  // The tray menu's "切换帐号" (served inside the menu's loop).
  void Logout(ui_automation::Client& client) { ChooseFromTray(client, "切换帐号"); }
  // Opens the tray menu and chooses the item of that text.
  void ChooseFromTray(ui_automation::Client& client, const std::string& item) {
    const int64_t opened = client.Send("tray", Args(R"({"mouse":"rbuttondown","x":5,"y":5})"));
    ASSERT_GT(opened, 0);
    Json::Value chosen;
    Json::Value choose = Args(R"({"action":"choose"})");
    choose["text"] = item;
    ASSERT_TRUE(WaitUntil([&] {
      chosen = client.Call("menu", choose);
      return chosen["ok"].asBool();
    }, kLong)) << chosen;
    Json::Value answer;
    EXPECT_TRUE(client.Wait(opened, &answer, kLong));
  }
  bool Idle(ui_automation::Client& client) { return !ControlOf(client, "btn_login").isNull(); }
  bool TraceHasBox(const std::string& text, const std::string& caption) {
    for (const Json::Value& line : ui_automation::ReadTrace(tree_.Trace()))
      if (line["event"] == "service" && line["service"] == "box" && line["what"] == "open" &&
          line["text"].asString() == text && line["caption"].asString() == caption)
        return true;
    return false;
  }
  // The login requests (7) the fixture received, after a ping.
  std::vector<Json::Value> LoginRequests() {
    (void)server_.Control(R"({"op":"ping"})");
    return server_.Events(ChatServerProcess::Received(7));
  }
  std::string IniValue(const std::string& relative, const std::string& key) {
    std::istringstream in(tree_.Read(relative));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "<none>";
  }

  ClientTree tree_;
  ChatServerProcess server_;
  // The stand-in browser stays running until it is ended (set before Start).
  bool browser_stays_ = false;
  std::string mark_;
  int marks_ = 0;
};

}  // namespace signin_test

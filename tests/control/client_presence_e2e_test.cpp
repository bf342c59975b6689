// Presence through the whole client program against the chat-server
// fixture: the own-status button after sign-in, going away after minutes
// without input and coming back, a dropped connection (offline button, grey
// tray logo, no away while offline), and the tray flashing for a message
// that arrives for a session without a window. Beside them: two forced
// logouts at once run one logout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client_signin_fixture.h"
#include "client_tree.h"
#include "support/chat_server_process.h"
#include "ui_automation_client.h"

namespace {

using protocol_test::ChatServerProcess;
using protocol_test::ParseJson;
using signin_test::kDigest;
using signin_test::kLogin;
using signin_test::kLong;
using signin_test::kPanel;
constexpr int kOwn = 1042;
constexpr int kPeer = 7;

// What the own-status button shows.
struct OwnStatus {
  std::string file;  // the background image's file
  std::string dest;
  std::string tooltip;
  bool operator==(const OwnStatus& o) const { return file == o.file && dest == o.dest && tooltip == o.tooltip; }
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Presence : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    // Keep-alives every 15 s (the client's floor): a lost link is noticed
    // at the next one.
    Control(std::string(R"({"op":"signin.data","keepAliveInterval":16,"upgrade":)") + signin_test::kNoNewerVersion +
            "}");
    Control(std::string(R"({"op":"accounts","accounts":{"tester01":{"digest":")") + kDigest + R"(","uid":)" +
            std::to_string(kOwn) + R"(,"name":"Tester","companies":[{"cid":12,"short_name":"Twelve","is_admin":0}]}}})");
    Control(R"({"op":"chat.load","data":{"sessions":[{"session_id":2001,"session_type":1,"members":[)" +
            std::to_string(kOwn) + "," + std::to_string(kPeer) + R"(],"peer_id":)" + std::to_string(kPeer) +
            R"(,"create_time":"1700000000000"}]}})");
    tree_.Write("App/data/setting.ini", "[SETTING]\nSERVER=127.0.0.1\nPORT=" +
                                            std::to_string(server_.Port("serverlist")) + "\n");
  }
  void TearDown() override { EXPECT_TRUE(server_.Stop()); }

  void Control(const std::string& json) {
    ASSERT_EQ(server_.Control(json.c_str())["event"].asString(), "ok") << json;
  }
  Json::Value Call(const std::string& cmd, const Json::Value& args = Json::Value(Json::objectValue)) {
    return client_.Call(cmd, args);
  }
  bool Act(const std::string& cmd, const std::string& target, const std::string& text = "") {
    Json::Value a(Json::objectValue);
    a["window"] = kLogin;
    a["target"] = target;
    if (cmd == "type") a["text"] = text;
    const Json::Value answer = Call(cmd, a);
    EXPECT_TRUE(answer["ok"].asBool()) << cmd << " " << target << ": " << answer;
    return answer["ok"].asBool();
  }
  bool Shown(const std::string& layout) {
    const Json::Value windows = Call("list")["windows"];
    for (const Json::Value& w : windows)
      if (w["layout"].asString() == layout && w["shown"].asBool()) return true;
    return false;
  }
  // Starts the client and signs in as the user types it.
  void SignIn() {
    pid_ = tree_.StartClient({"--portable", "userdir=\"data\""});
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(client_.Connect(tree_.Socket(), kLong)) << tree_.ErrText(pid_);
    ASSERT_TRUE(WaitUntil([&] { return Shown(kLogin); }, kLong)) << ui_automation::Compact(Call("list"));
    for (const auto& [box, text] : {std::pair<const char*, const char*>{"edt_account", "tester01"},
                                   {"edt_password", "123456"}}) {
      ASSERT_TRUE(Act("focus", box));
      ASSERT_TRUE(Act("type", box, text));
    }
    ASSERT_TRUE(Act("click", "btn_login"));
    ASSERT_TRUE(WaitUntil([&] { return Shown(kPanel); }, kLong)) << tree_.ErrText(pid_);
  }
  OwnStatus Status() {
    Json::Value a(Json::objectValue);
    a["window"] = kPanel;
    const Json::Value dump = Call("dump", a);
    const Json::Value* button = signin_test::FindControl(dump["dump"]["root"], "btn_user_status");
    if (!button) return {};
    return {(*button)["bkimage"]["file"].asString(), ui_automation::Compact((*button)["bkimage"]["dest"]),
            (*button)["tooltip"].asString()};
  }
  // Waits until the button shows `file` (relative to the skin) with `tooltip`.
  bool WaitStatus(const std::string& file, const std::string& tooltip, int limit_ms = kLong) {
    OwnStatus now;
    if (WaitUntil([&] {
          now = Status();
          return EndsWith(now.file, "/" + file) && now.tooltip == tooltip;
        }, limit_ms))
      return true;
    ADD_FAILURE() << "status " << now.file << " " << now.tooltip << " (waited for " << file << " " << tooltip << ")";
    return false;
  }
  Json::Value TrayIcon() {
    const Json::Value icons = Call("tray")["icons"];
    return icons.empty() ? Json::Value() : icons[0];
  }
  void SetIdle(int ms) {
    Json::Value a(Json::objectValue);
    a["ms"] = ms;
    ASSERT_TRUE(Call("set_idle", a)["ok"].asBool());
  }
  void Mark() {
    mark_ = "m" + std::to_string(++marks_);
    Json::Value a(Json::objectValue);
    a["text"] = mark_;
    ASSERT_TRUE(Call("trace_mark", a)["ok"].asBool());
  }
  // The tray's icon changes since the last mark: numbers as text, files as
  // they stand, with the trace's time.
  struct TrayChange {
    std::string icon;
    int64_t t = 0;
  };
  std::vector<TrayChange> TrayChanges() {
    std::vector<TrayChange> out;
    bool after = mark_.empty();
    for (const Json::Value& line : ui_automation::ReadTrace(tree_.Trace())) {
      if (line["event"] == "mark" && line["text"] == mark_) after = true;
      if (!after || line["event"] != "service" || line["service"] != "tray" || line["what"] != "modify") continue;
      const Json::Value& icon = line["icon"];
      out.push_back({icon.isString() ? icon.asString() : std::to_string(icon.asInt()), line["t"].asInt64()});
    }
    return out;
  }

  ClientTree tree_;
  ChatServerProcess server_;
  ui_automation::Client client_;
  pid_t pid_ = 0;
  std::string mark_;
  int marks_ = 0;
};

TEST_F(Presence, TheOwnStatusFollowsSignInIdlenessAndTheConnection) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(WaitStatus("status/online.png", "[在线]")) << tree_.ErrText(pid_);
  const OwnStatus online = Status();
  EXPECT_EQ(online.dest, "[3,3,15,15]") << online.file;
  EXPECT_EQ(online.file.find('\\'), std::string::npos) << online.file;

  // Three minutes without input: away, and back at the next input.
  SetIdle(181000);
  ASSERT_TRUE(WaitStatus("status/leave.png", "[离开]")) << tree_.ErrText(pid_);
  SetIdle(0);
  ASSERT_TRUE(WaitStatus("status/online.png", "[在线]")) << tree_.ErrText(pid_);

  // The server goes away for a while: offline once the next keep-alive
  // fails, the grey logo in the tray; going idle meanwhile leaves the
  // offline button.
  const auto reports = [&] {
    const std::string err = tree_.ErrText(pid_);
    size_t n = 0;
    for (size_t at = err.find("reported status 2"); at != std::string::npos; at = err.find("reported status 2", at + 1))
      ++n;
    return n;
  };
  const size_t away_before = reports();
  Control(R"({"op":"down","seconds":45,"uid":1042})");
  ASSERT_TRUE(WaitStatus("status/offline.png", "[离线]")) << tree_.ErrText(pid_);
  EXPECT_TRUE(WaitUntil([&] { return TrayIcon()["icon"] == 102; }, kLong)) << ui_automation::Compact(TrayIcon());
  SetIdle(181000);
  ASSERT_TRUE(WaitUntil([&] { return reports() > away_before; }, kLong)) << tree_.ErrText(pid_);
  EXPECT_TRUE(EndsWith(Status().file, "/status/offline.png")) << Status().file;
  EXPECT_EQ(Status().tooltip, "[离线]");

  // Connected again (the listener is back after 45 s) while still idle: away.
  ASSERT_TRUE(WaitStatus("status/leave.png", "[离开]", 2 * kLong)) << tree_.ErrText(pid_);
  EXPECT_NE(TrayIcon()["icon"], 102);
}

TEST_F(Presence, AMessageForASessionWithoutAWindowFlashesTheTrayUntilItIsRead) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(WaitStatus("status/online.png", "[在线]")) << tree_.ErrText(pid_);
  const Json::Value normal = TrayIcon()["icon"];
  ASSERT_TRUE(normal.isInt()) << ui_automation::Compact(normal);
  Mark();
  const Json::Value pushed =
      server_.Control(R"({"op":"chat.push","session_id":2001,"from_id":7,"msg_content":"hello"})");
  ASSERT_EQ(pushed["event"].asString(), "ok") << pushed;
  // From the first toggle on: no picture and the sender's icon in turn, 500 ms apart.
  std::vector<TrayChange> flashing;
  ASSERT_TRUE(WaitUntil([&] {
    flashing = TrayChanges();
    while (!flashing.empty() && flashing.front().icon != "0") flashing.erase(flashing.begin());
    return flashing.size() >= 5;
  }, kLong)) << tree_.ErrText(pid_);
  const std::string person = flashing[1].icon;
  EXPECT_TRUE(EndsWith(person, "headicon/default_person.ico")) << person;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(flashing[i].icon, i % 2 == 0 ? "0" : person) << i;
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(flashing[i].t - flashing[i - 1].t), 500.0, 150.0) << i;
    }
  }

  // Read on another device of the user: the flashing stops, the normal icon is back.
  Control(R"({"op":"push","frames":[{"cmdid":1107,"seq":77,"uid":1042,"type":"im.ReportReadedMsgReq","body":{"session_id":2001,"msg_id":)" +
          std::to_string(pushed["msg_id"].asInt64()) + "}}]}");
  ASSERT_TRUE(WaitUntil([&] {
    const auto changes = TrayChanges();
    return !changes.empty() && changes.back().icon == std::to_string(normal.asInt());
  }, kLong)) << tree_.ErrText(pid_);
  Mark();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(TrayChanges().empty());
}

// The server reports the account offline twice in one notice: the facade
// raises one forced logout per entry, and only one logout runs.
TEST_F(Presence, TwoForcedLogoutsAtOnceRunOneLogoutWithOneBox) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(Call("box", ParseJson(R"({"action":"answer","answer":"OK"})"))["ok"].asBool());
  Control(R"({"op":"push","frames":[{"cmdid":13,"seq":41,"uid":0,"type":"im.ChgStatusNotify","body":{"userStatus":[)"
          R"({"uid":1042,"status":0,"reason":0},{"uid":1042,"status":0,"reason":0}]}}]})");
  ASSERT_TRUE(WaitUntil([&] { return Shown(kLogin) && !Shown(kPanel); }, kLong)) << tree_.ErrText(pid_);
  const auto count = [&](const std::string& what) {
    const std::string err = tree_.ErrText(pid_);
    size_t n = 0;
    for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return count("COvUIMain::OnLogout() LogoutReason=") > 0; }, kLong)) << tree_.ErrText(pid_);
  const auto boxes = [&] {
    size_t n = 0;
    for (const Json::Value& line : ui_automation::ReadTrace(tree_.Trace()))
      if (line["event"] == "service" && line["service"] == "box" && line["what"] == "open" &&
          line["caption"].asString() == "下线通知")
        ++n;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return boxes() > 0; }, kLong));
  // Time for a second logout to show, had one started.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(count("COvUIMain::OnLogout() LogoutReason="), 1u) << tree_.ErrText(pid_);
  // The business layer hands the notice on once per such entry, and the
  // facade raises one forced logout per entry of each: all but one dropped.
  EXPECT_GE(count("a logout runs already, this request is dropped"), 1u);
  EXPECT_EQ(boxes(), 1u);
}

}  // namespace

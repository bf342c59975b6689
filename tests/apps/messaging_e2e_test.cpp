// Chat messages end to end: two orvane-cli processes (A 1001 and B 1002, each
// with its own home) against the chat-server fixture's chat service. A sends
// with `send`; B receives the push. The fixture checks every acknowledgement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "cli_commands.h"
#include "client_session.h"
#include "store/database_util.h"

namespace {

using testing_support::CliProcess;
using testing_support::ClientSession;
using testing_support::ScaledMs;

constexpr char kAccountB[] = "13800000002";
constexpr char kPasswordB[] = "other-password";
constexpr int kUidA = testing_support::kUid;
constexpr int kUidB = 1002;

class MessagingEndToEnd : public ::testing::Test {
 protected:
  MessagingEndToEnd()
      : s_(std::map<std::string, std::string>{{"CLIENT_REQUEST_TIMEOUT_MS", "2000"}, {"CLIENT_RECONNECT_STEP_MS", "200"}}) {}
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    const std::string digest_b = cli::MakePasswordDigest(cli::kDefaultPasswordSalt, kPasswordB);
    Json::Value accounts;
    accounts["op"] = "accounts";
    Json::Value& a = accounts["accounts"][testing_support::kAccount];
    a["digest"] = s_.Digest();
    a["uid"] = kUidA;
    a["name"] = "Demo User";
    Json::Value& b = accounts["accounts"][kAccountB];
    b["digest"] = digest_b;
    b["uid"] = kUidB;
    b["name"] = "Colleague";
    ASSERT_EQ(s_.server().Control(accounts)["event"].asString(), "ok");
    ASSERT_EQ(s_.server().Control(R"({"op":"chat.load","data":{"sessions":[]}})")["event"].asString(), "ok");
    // B's home: the same server, its own store.
    home_b_ = s_.home() + "/b";
    std::filesystem::create_directories(home_b_);
    util::DatabaseUtil store;
    store.SetBaseFolder(home_b_);
    ASSERT_TRUE(store.OpenCommonDatabase());
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"IP_DISTRIBUTOR_SERVICENAME", "127.0.0.1"},
             {"IP_DISTRIBUTOR_SERVICEPORT", std::to_string(s_.server().Port("serverlist"))},
             {"ENABLE_LOGGING", "1"},
             {"ENABLE_WINDOWS_CRASH_EVENT", "0"}}) {
      ASSERT_TRUE(store.InsertConfiguration(key, value));
    }
  }

  std::unique_ptr<CliProcess> StartA() {
    auto cli = s_.StartCli();
    Json::Value login;
    EXPECT_TRUE(s_.SignIn(*cli, &login, "")) << cli->Transcript();
    return cli;
  }
  std::unique_ptr<CliProcess> StartB() {
    const std::string password = kPasswordB;
    auto cli = std::make_unique<CliProcess>(ORV_CLI_BIN, std::vector<std::string>{"--home", home_b_}, &password);
    cli->Send(std::string("login ") + kAccountB + " --password-fd 3");
    Json::Value v;
    EXPECT_TRUE(cli->ReadUntil(v, "result", "login", ScaledMs(15000))) << cli->Transcript();
    EXPECT_EQ(v["code"].asInt(), 0) << cli->Transcript();
    return cli;
  }
  // Runs a command; its result line. Notifications before it are kept in `seen`.
  Json::Value Command(CliProcess& cli, const std::string& line, const std::string& verb) {
    cli.Send(line);
    Json::Value v;
    for (;;) {
      if (!cli.ReadJson(v, ScaledMs(20000))) return Json::Value();
      if (v["event"].asString() == "result" && v["command"].asString() == verb) return v;
      if (v["event"].asString() == "notification") seen_[&cli].push_back(v);
    }
  }
  // The next notification of `type` that `pred` takes (kept ones first).
  Json::Value Notification(CliProcess& cli, int type, const std::function<bool(const Json::Value&)>& pred,
                           int timeout_ms = 20000) {
    auto& kept = seen_[&cli];
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if ((*it)["type"].asInt() == type && pred(*it)) {
        Json::Value v = *it;
        kept.erase(it);
        return v;
      }
    }
    Json::Value v;
    while (cli.ReadJson(v, ScaledMs(timeout_ms))) {
      if (v["event"].asString() != "notification") continue;
      if (v["type"].asInt() == type && pred(v)) return v;
      kept.push_back(v);
    }
    return Json::Value();
  }
  std::vector<Json::Value> Requests(int cmdid) {
    Json::Value command;
    command["op"] = "chat.requests";
    command["cmdid"] = cmdid;
    const Json::Value answer = s_.server().Control(command);
    std::vector<Json::Value> out;
    for (const auto& r : answer["requests"]) out.push_back(r);
    return out;
  }
  Json::Value Acks() { return s_.server().Control(R"({"op":"chat.acks"})"); }
  void ExpectAllAcksOk() {
    const Json::Value acks = Acks();
    for (const auto& a : acks["acks"]) EXPECT_TRUE(a["ok"].asBool()) << a.toStyledString();
    EXPECT_EQ(acks["missing"].size(), 0u) << acks.toStyledString();
  }
  static bool FinalSent(const Json::Value& v) { return v["message"]["sending_status"].asInt() == 3; }

  ClientSession s_;
  std::string home_b_;
  std::map<CliProcess*, std::vector<Json::Value>> seen_;
};

TEST_F(MessagingEndToEnd, AnsweredSendsReachTheOtherUserOnceAndDuplicatesChangeNothing) {
  auto a = StartA();
  auto b = StartB();
  // No session yet: 1001 for the peer, 1007, then 1101; the created session is active.
  const Json::Value sent = Command(*a, "send @1002 hello", "send");
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  EXPECT_EQ(sent["msg_unsent_seq"].asInt(), 1);
  const Json::Value final1 = Notification(*a, 1101, FinalSent);
  ASSERT_FALSE(final1.isNull()) << a->Transcript();
  EXPECT_EQ(final1["code"].asInt(), 0);
  EXPECT_EQ(final1["message"]["first_key"].asString(), "0:1");
  const int sid = final1["message"]["session_id"].asInt();
  ASSERT_GT(sid, 0);
  const auto creates = Requests(1001);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0]["body"]["session_type"].asInt(), 1);
  EXPECT_EQ(creates[0]["body"]["member_id_list"][0].asInt(), kUidB);
  const auto sends = Requests(1101);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["body"]["session_id"].asInt(), sid);
  EXPECT_EQ(sends[0]["body"]["msg_content"].asString(), "hello");
  EXPECT_EQ(sends[0]["body"]["from_id"].asInt(), kUidA);
  EXPECT_EQ(sends[0]["header"]["touid"].asInt(), kUidB);

  // B's session is not open: a new session with one unread, no message event.
  const Json::Value listed = Notification(*b, 11005, [&](const Json::Value& v) {
    for (const auto& s : v["sessions"])
      if (s["session_id"].asInt() == sid && s["unread"].asInt() == 1) return true;
    return false;
  });
  ASSERT_FALSE(listed.isNull()) << b->Transcript();

  // Open: the next message is shown once; pushed twice more, it changes nothing.
  ASSERT_EQ(Command(*b, "open " + std::to_string(sid), "open")["code"].asInt(), 0) << b->Transcript();
  ASSERT_EQ(Command(*a, "send @1002 again", "send")["code"].asInt(), 0);
  const Json::Value shown = Notification(*b, 1101, [](const Json::Value& v) {
    return v["message"]["contents"][0]["text"].asString() == "again";
  });
  ASSERT_FALSE(shown.isNull()) << b->Transcript();
  const int again_id = shown["message"]["msg_id"].asInt();
  ASSERT_FALSE(Notification(*a, 1101, FinalSent).isNull()) << a->Transcript();
  Json::Value push;
  push["op"] = "chat.push";
  push["session_id"] = sid;
  push["msg_id"] = again_id;
  push["copies"] = 2;
  ASSERT_EQ(s_.server().Control(push)["event"].asString(), "ok");
  // Both copies acknowledged; then the history holds each message once.
  for (int i = 0; i < 200 && Acks()["acks"].size() < 4; ++i) Command(*b, "status", "status");
  const Json::Value history = Command(*b, "history " + std::to_string(sid) + " --db-only", "history");
  ASSERT_EQ(history["messages"].size(), 2u) << b->Transcript();
  ExpectAllAcksOk();
  EXPECT_EQ(Acks()["acks"].size(), 4u);
  for (const auto& v : seen_[b.get()])
    EXPECT_FALSE(v["type"].asInt() == 1101 && v["message"]["msg_id"].asInt() == again_id) << "shown twice";
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(MessagingEndToEnd, ALinkLostUnderTheSendFailsAtOnceAndIsNeverResent) {
  auto a = StartA();
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.closeOn","cmdid":1101})")["event"].asString(), "ok");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Command(*a, "send @1002 lost", "send")["code"].asInt(), 0);
  const Json::Value failed = Notification(*a, 1101, [](const Json::Value& v) { return v["message"]["sending_status"].asInt() == 2; });
  ASSERT_FALSE(failed.isNull()) << a->Transcript();
  EXPECT_EQ(failed["code"].asInt(), -998);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(ScaledMs(8000)));
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.closeOn","cmdid":1101,"on":false})")["event"].asString(), "ok");
  // After the relogin nothing is sent again; the row stays failed.
  const Json::Value online = Notification(*a, 100003, [](const Json::Value& v) { return v["status"].asInt() == 0; });
  ASSERT_FALSE(online.isNull()) << a->Transcript();
  Command(*a, "status", "status");
  EXPECT_EQ(Requests(1101).size(), 1u);
  const int sid = failed["message"]["session_id"].asInt();
  const Json::Value history = Command(*a, "history " + std::to_string(sid) + " --db-only", "history");
  ASSERT_EQ(history["messages"].size(), 1u) << a->Transcript();
  EXPECT_EQ(history["messages"][0]["sending_status"].asInt(), 2);
  Command(*a, "quit", "quit");
}

TEST_F(MessagingEndToEnd, AnUnansweredSendIsResentUnderItsSeqAfterTheReloginAndStoredOnce) {
  auto a = StartA();
  auto b = StartB();
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.silent","cmdid":1101,"times":1})")["event"].asString(), "ok");
  ASSERT_EQ(Command(*a, "send @1002 late", "send")["code"].asInt(), 0);
  const Json::Value final1 = Notification(*a, 1101, FinalSent, 40000);
  ASSERT_FALSE(final1.isNull()) << a->Transcript();
  const auto sends = Requests(1101);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0]["header"]["seq"], sends[1]["header"]["seq"]);
  EXPECT_EQ(sends[0]["body"], sends[1]["body"]);
  const int sid = final1["message"]["session_id"].asInt();
  // B stored it once (the silenced request was never stored by the server).
  for (int i = 0; i < 200 && Acks()["acks"].size() < 1; ++i) Command(*b, "status", "status");
  const Json::Value history = Command(*b, "history " + std::to_string(sid), "history");
  ASSERT_EQ(history["messages"].size(), 1u) << b->Transcript();
  ExpectAllAcksOk();
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(MessagingEndToEnd, WrongWordsAreRefused) {
  auto a = StartA();
  struct Case {
    const char* line;
    int code;
  } cases[] = {
      {"send", -995},
      {"send 0 x", -995},
      {"send @x hi", -995},
      {"send 5", -995},
      {"send 5 --image /no/such.png", -995},
      {"send 5 --voice /etc/hostname", -995},
      {"send 5 --forward 1:2:a.png", -995},
      {"send 5 hi --after 3", -995},
      {"send 5 hi --bogus", -995},
      {"send 5 hi --after 2147483647:0", -995},
  };
  for (const Case& c : cases) {
    const Json::Value r = Command(*a, c.line, "send");
    EXPECT_EQ(r["code"].asInt(), c.code) << c.line << "\n" << a->Transcript();
    EXPECT_FALSE(r["error"].asString().empty()) << c.line;
  }
  Command(*a, "quit", "quit");
}

}  // namespace

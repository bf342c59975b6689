// Chat messages end to end: two orvane-cli processes (A 1001 and B 1002, each
// with its own home) against the chat-server fixture's chat service. A sends
// with `send`; B receives the push. The fixture checks every acknowledgement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "cli_commands.h"
#include "cli_lines.h"
#include "client_session.h"
#include "oss_fixture.h"
#include "oss_test_support.h"
#include "store/database_util.h"

#include <sqlite3.h>

namespace {

using testing_support::CliProcess;
using testing_support::ClientSession;
using testing_support::ScaledMs;

constexpr char kAccountB[] = "13800000002";
constexpr char kPasswordB[] = "other-password";
// The scripts, member lists and "@1002" in the tests below write 1001 and 1002 as literals, so a
// change to either uid constant has to be made there too.
constexpr int kUidA = testing_support::kUid;
constexpr int kUidB = 1002;

// gtest builds this fixture anew for each test, so each test gets its own server, homes and kept
// lines. The CLI processes are locals of the test bodies and therefore end before the server in
// `s_` does.
class MessagingEndToEnd : public ::testing::Test {
 protected:
  // Short client times keep the tests quick. The 2000 ms request timeout is given to A's side
  // here; `MakeHome` repeats the other three values for B but not this one.
  MessagingEndToEnd()
      : s_(std::map<std::string, std::string>{{"CLIENT_REQUEST_TIMEOUT_MS", "2000"},
                                              {"CLIENT_RECONNECT_STEP_MS", "200"},
                                              {"CLIENT_KEEP_ALIVE_FLOOR_MS", "500"},
                                              {"CLIENT_KEEP_ALIVE_MARGIN_MS", "60000"}}) {}
  // The order matters: both accounts must be known before a process signs in, and the empty
  // `chat.load` gives the test a server without sessions. A fatal failure here makes gtest skip
  // the test body.
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    // The server is given the digest, while `StartB` hands the plain password to the CLI; both
    // must come from `kPasswordB` or B's login is refused.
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
    // B's home is a folder inside A's, so a recursive search from `s_.home()` also walks through
    // B's files.
    ASSERT_TRUE(MakeHome(home_b_));
  }
  // A home of its own that finds the fixture's server.
  bool MakeHome(const std::string& home) {
    std::filesystem::create_directories(home);
    util::DatabaseUtil store;
    store.SetBaseFolder(home);
    if (!store.OpenCommonDatabase()) return false;
    // The port is asked from the running fixture, so `s_` must be up by now.
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"IP_DISTRIBUTOR_SERVICENAME", "127.0.0.1"},
             {"IP_DISTRIBUTOR_SERVICEPORT", std::to_string(s_.server().Port("serverlist"))},
             {"CLIENT_RECONNECT_STEP_MS", "200"},
             {"CLIENT_KEEP_ALIVE_FLOOR_MS", "500"},  // a dropped link is noticed soon
             {"CLIENT_KEEP_ALIVE_MARGIN_MS", "60000"},
             {"ENABLE_LOGGING", "1"},
             {"ENABLE_WINDOWS_CRASH_EVENT", "0"}}) {
      if (!store.InsertConfiguration(key, value)) return false;
    }
    return true;
  }

  // The helpers that return a value use EXPECT, since gtest's ASSERT macros work only in functions
  // returning void. A failed sign-in is recorded with the transcript and the test goes on with the
  // process.
  std::unique_ptr<CliProcess> StartA() {
    auto cli = s_.StartCli();
    Json::Value login;
    EXPECT_TRUE(s_.SignIn(*cli, &login, "")) << cli->Transcript();
    return cli;
  }
  std::unique_ptr<CliProcess> StartB() { return StartOn(home_b_, kAccountB, kPasswordB); }
  // Starts a process on any prepared home and signs in. The password is passed apart from the
  // arguments, and the login line refers to it as descriptor 3, so it does not appear in the
  // command text.
  std::unique_ptr<CliProcess> StartOn(const std::string& home, const std::string& account,
                                      const std::string& password) {
    auto cli = std::make_unique<CliProcess>(ORV_CLI_BIN, std::vector<std::string>{"--home", home}, &password);
    cli->Send("login " + account + " --password-fd 3");
    Json::Value v;
    EXPECT_TRUE(cli->ReadUntil(v, "result", "login", ScaledMs(15000))) << cli->Transcript();
    // A JSON null also reads as 0 here, so it is the expectation on `ReadUntil` above that catches
    // a login without a result.
    EXPECT_EQ(v["code"].asInt(), 0) << cli->Transcript();
    return cli;
  }
  Json::Value Command(CliProcess& cli, const std::string& line, const std::string& verb) {
    return lines_.Command(cli, line, verb);
  }
  Json::Value Notification(CliProcess& cli, int type, const testing_support::LinePredicate& pred,
                           int timeout_ms = 20000) {
    return lines_.Notification(cli, type, pred, timeout_ms);
  }
  // Gives the requests the server has recorded so far under one command id, in the order of its
  // answer. An answer without a "requests" array yields an empty vector, so a test that needs a
  // request must check the count before it indexes.
  std::vector<Json::Value> Requests(int cmdid) {
    Json::Value command;
    command["op"] = "chat.requests";
    command["cmdid"] = cmdid;
    const Json::Value answer = s_.server().Control(command);
    std::vector<Json::Value> out;
    for (const auto& r : answer["requests"]) out.push_back(r);
    return out;
  }
  // A snapshot at the time of the call: "acks" holds what arrived, each with an "ok" flag, and
  // "missing" lists the pushes still without one. Tests poll it while B works.
  Json::Value Acks() { return s_.server().Control(R"({"op":"chat.acks"})"); }
  // With no acknowledgements and none missing this passes as well, so tests that expect a certain
  // number wait for it or compare the size separately.
  void ExpectAllAcksOk() {
    const Json::Value acks = Acks();
    for (const auto& a : acks["acks"]) EXPECT_TRUE(a["ok"].asBool()) << a.toStyledString();
    EXPECT_EQ(acks["missing"].size(), 0u) << acks.toStyledString();
  }
  // Looks for the file by its name, such as 1002.db, anywhere below the home, so the tests do not
  // depend on the folder layout. The result is empty when nothing matches or the home cannot be
  // opened.
  static std::string UserDatabase(const std::string& home, int uid) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home, ec))
      if (e.path().filename() == std::to_string(uid) + ".db") return e.path().string();
    return "";
  }
  // The stored history of a session once it holds `count` messages (a push
  // is acknowledged before it is stored), or as it is after the time limit.
  Json::Value StoredHistory(CliProcess& cli, int sid, size_t count, const char* extra = " --db-only") {
    // The steady clock keeps the limit independent of changes to the system time. The loop below
    // asks at least once, even if the limit has already passed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(30000));
    Json::Value history;
    do {
      // `extra` is appended straight after the number, so it needs its leading space: 7000 gives
      // "history 7000 --db-only".
      history = Command(cli, "history " + std::to_string(sid) + extra, "history");
      // The test is "at least", so surplus rows already stored are returned too and fail the
      // caller's check for the exact size.
      if (history["messages"].size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return history;
  }
  // Status 3 marks a message the server has accepted; the failure tests look for status 2 instead.
  // Reports with other states are passed over while waiting.
  static bool FinalSent(const Json::Value& v) { return v["message"]["sending_status"].asInt() == 3; }

  ClientSession s_;
  std::string home_b_;
  // One reader serves all processes of a test and keeps their lines apart by process. Lines that
  // no wait has taken stay in `Kept`, which the tests use to prove that something was not reported
  // again.
  testing_support::CliLines lines_;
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
  // The part after the colon is the `msg_unsent_seq` of 1 from the answer to the command, which
  // ties this report to that send.
  EXPECT_EQ(final1["message"]["first_key"].asString(), "0:1");
  const int sid = final1["message"]["session_id"].asInt();
  ASSERT_GT(sid, 0);
  const auto creates = Requests(1001);
  // Exactly one create and one send: a retry hidden behind the successful report would show up in
  // these counts.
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
    // A report may list several sessions, and an earlier one may come before the unread count is
    // set, so both the id and the count must match in the same entry.
    for (const auto& s : v["sessions"])
      if (s["session_id"].asInt() == sid && s["unread"].asInt() == 1) return true;
    return false;
  });
  ASSERT_FALSE(listed.isNull()) << b->Transcript();

  // Open: the next message is shown once; pushed twice more, it changes nothing.
  ASSERT_EQ(Command(*b, "open " + std::to_string(sid), "open")["code"].asInt(), 0) << b->Transcript();
  // The peer is addressed by uid again; now that the session exists, this message goes into it,
  // and B, having it open, reports the message itself.
  ASSERT_EQ(Command(*a, "send @1002 again", "send")["code"].asInt(), 0);
  const Json::Value shown = Notification(*b, 1101, [](const Json::Value& v) {
    return v["message"]["contents"][0]["text"].asString() == "again";
  });
  ASSERT_FALSE(shown.isNull()) << b->Transcript();
  // The server's id of "again" is needed twice: to push the same message once more, and to
  // recognise a second display of it at the end.
  const int again_id = shown["message"]["msg_id"].asInt();
  ASSERT_FALSE(Notification(*a, 1101, FinalSent).isNull()) << a->Transcript();
  // The push names an existing message id and carries no content, so the server repeats the stored
  // message instead of making a new one.
  Json::Value push;
  push["op"] = "chat.push";
  push["session_id"] = sid;
  push["msg_id"] = again_id;
  push["copies"] = 2;
  ASSERT_EQ(s_.server().Control(push)["event"].asString(), "ok");
  // Both copies acknowledged; then the history holds each message once.
  for (int i = 0; i < 200 && Acks()["acks"].size() < 4; ++i) Command(*b, "status", "status");
  const Json::Value history = StoredHistory(*b, sid, 2);
  ASSERT_EQ(history["messages"].size(), 2u) << b->Transcript();
  ExpectAllAcksOk();
  // Four in all: one for "hello", one for the first push of "again" and two for its extra copies.
  // A duplicate must be acknowledged although it changes nothing in the store.
  EXPECT_EQ(Acks()["acks"].size(), 4u);
  // The wait above has already taken the first report of "again", so a line with its id that is
  // still kept would be a second one.
  for (const auto& v : lines_.Kept(*b))
    EXPECT_FALSE(v["type"].asInt() == 1101 && v["message"]["msg_id"].asInt() == again_id) << "shown twice";
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(MessagingEndToEnd, ALinkLostUnderTheSendFailsAtOnceAndIsNeverResent) {
  auto a = StartA();
  // The server now closes the link when a 1101 arrives, so the request reaches it but A gets no
  // answer. This differs from the silent case in the next test, where the link stays up and the
  // request times out.
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.closeOn","cmdid":1101})")["event"].asString(), "ok");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Command(*a, "send @1002 lost", "send")["code"].asInt(), 0);
  const Json::Value failed = Notification(*a, 1101, [](const Json::Value& v) { return v["message"]["sending_status"].asInt() == 2; });
  ASSERT_FALSE(failed.isNull()) << a->Transcript();
  EXPECT_EQ(failed["code"].asInt(), -998);
  // The limit starts before the command and so includes creating the session. It separates failing
  // with the link from waiting for a relogin and a resend.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(ScaledMs(8000)));
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.closeOn","cmdid":1101,"on":false})")["event"].asString(), "ok");
  // After the relogin nothing is sent again; the row stays failed.
  const Json::Value online = Notification(*a, 100003, [](const Json::Value& v) { return v["status"].asInt() == 0; });
  ASSERT_FALSE(online.isNull()) << a->Transcript();
  // A round trip after the sign-in gives an unwanted resend some time to reach the server before
  // the requests are counted.
  Command(*a, "status", "status");
  // The one request is the original send, which the server recorded before closing the link.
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
  // With "times" 1 the first 1101 is ignored and the second answered, so the message can succeed
  // only through a resend.
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.silent","cmdid":1101,"times":1})")["event"].asString(), "ok");
  ASSERT_EQ(Command(*a, "send @1002 late", "send")["code"].asInt(), 0);
  // The longer wait has to cover the 2000 ms request timeout, the relogin and the second attempt.
  const Json::Value final1 = Notification(*a, 1101, FinalSent, 40000);
  ASSERT_FALSE(final1.isNull()) << a->Transcript();
  const auto sends = Requests(1101);
  ASSERT_EQ(sends.size(), 2u);
  // The resend must repeat both the sequence number and the body; a new number would make it a
  // different request.
  EXPECT_EQ(sends[0]["header"]["seq"], sends[1]["header"]["seq"]);
  EXPECT_EQ(sends[0]["body"], sends[1]["body"]);
  const int sid = final1["message"]["session_id"].asInt();
  // B stored it once (the silenced request was never stored by the server).
  for (int i = 0; i < 200 && Acks()["acks"].size() < 1; ++i) Command(*b, "status", "status");
  const Json::Value history = StoredHistory(*b, sid, 1);
  ASSERT_EQ(history["messages"].size(), 1u) << b->Transcript();
  ExpectAllAcksOk();
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(MessagingEndToEnd, ASendWhileOfflineWaitsForTheSignInAndGoesOutOnce) {
  auto a = StartA();
  auto b = StartB();
  ASSERT_EQ(Command(*a, "send @1002 first", "send")["code"].asInt(), 0);
  // Taking the final report of "first" here keeps it from being mistaken for that of "held", since
  // `FinalSent` does not look at the text.
  const Json::Value first = Notification(*a, 1101, FinalSent);
  ASSERT_FALSE(first.isNull()) << a->Transcript();
  const int sid = first["message"]["session_id"].asInt();
  ASSERT_EQ(s_.server().Control(R"({"op":"down","uid":1001,"seconds":5})")["event"].asString(), "ok");
  // The send must wait until A itself reports status 2. Before that, "held" could still go out on
  // the old link and the test would prove nothing about waiting.
  ASSERT_FALSE(Notification(*a, 100003, [](const Json::Value& v) { return v["status"].asInt() == 2; }).isNull())
      << a->Transcript();
  ASSERT_EQ(Command(*a, "send @1002 held", "send")["code"].asInt(), 0);
  // The server stays away for 5 seconds, and the sign-in and the send come after that, hence the
  // longer wait.
  const Json::Value held = Notification(*a, 1101, FinalSent, 40000);
  ASSERT_FALSE(held.isNull()) << a->Transcript();
  EXPECT_EQ(held["message"]["contents"][0]["text"].asString(), "held");
  // One request for "first" and one for "held": the held message was neither tried early nor sent
  // twice.
  EXPECT_EQ(Requests(1101).size(), 2u);
  for (int i = 0; i < 200 && Acks()["acks"].size() < 2; ++i) Command(*b, "status", "status");
  const Json::Value history = StoredHistory(*b, sid, 2);
  EXPECT_EQ(history["messages"].size(), 2u) << b->Transcript();
  ExpectAllAcksOk();
}

TEST_F(MessagingEndToEnd, ServerRefusalsFailTheMessage) {
  auto a = StartA();
  // 1001 refused: failed before any 1101.
  ASSERT_EQ(s_.server().Control(R"({"op":"script","cmdid":1001,"times":1,"reply":[
    {"cmdid":1002,"type":"im.SessionCreateRsp","body":{"ret_code":4294967295,"ret_message":"no"}}]})")["event"].asString(),
            "ok");
  // The scripted `ret_code` 4294967295 is -1 as an unsigned 32-bit number, so the server refuses
  // to create the session.
  ASSERT_EQ(Command(*a, "send @1002 refused", "send")["code"].asInt(), 0);
  // Waits until the server has seen the 1001. The further status command after the loop gives A
  // time to take in the refusal.
  for (int i = 0; i < 200 && Requests(1001).size() + 0 == 0; ++i) Command(*a, "status", "status");
  Command(*a, "status", "status");
  // No session was created, so there is no session id to ask for and the history is addressed by
  // the peer. The row must remain although the message never left.
  const Json::Value failed_rows = Command(*a, "history @1002 --db-only", "history");
  ASSERT_EQ(failed_rows["messages"].size(), 1u) << a->Transcript();
  EXPECT_EQ(Requests(1101).size(), 0u);

  // 1102 with -2021 for an open group: failed, with the member text.
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.load","data":{"sessions":[
    {"session_id":5000,"session_type":2,"members":[1001,1002],"name":"G","messages":[
      {"from_id":1002,"msg_content":"hi","msg_time":"1766800001000"}]}]}})")["event"].asString(), "ok");
  // Fetches the list from the server first, so that A knows group 5000 before opening it.
  ASSERT_EQ(Command(*a, "sessions --net", "sessions")["code"].asInt(), 0);
  ASSERT_EQ(Command(*a, "open 5000", "open")["code"].asInt(), 0) << a->Transcript();
  ASSERT_EQ(Command(*a, "sessions --net", "sessions")["code"].asInt(), 0);
  ASSERT_EQ(s_.server().Control(R"({"op":"script","cmdid":1101,"times":1,"reply":[
    {"cmdid":1102,"type":"im.MsgDataRsp","body":{"ret_code":4294965275,"ret_message":"gone","session_id":5000,"msg_id":0}}]})")["event"].asString(),
            "ok");
  ASSERT_EQ(Command(*a, "send 5000 late", "send")["code"].asInt(), 0);
  // The session id is part of the condition because the message refused earlier may have left a
  // failure report of its own among the kept lines.
  const Json::Value failed = Notification(*a, 1101, [](const Json::Value& v) {
    return v["message"]["session_id"].asInt() == 5000 && v["message"]["sending_status"].asInt() == 2;
  });
  ASSERT_FALSE(failed.isNull()) << a->Transcript();
  // The script's 4294965275 is 4294967296 - 2021, that is -2021 when read as a signed 32-bit
  // number.
  EXPECT_EQ(failed["code"].asInt(), -2021);
  // The text shown to the user is compared byte for byte, so this source file has to stay in
  // UTF-8.
  EXPECT_EQ(failed["text"].asString(), "你不是会话成员或者会话已失效");
}

TEST_F(MessagingEndToEnd, ReadOnOneClientIsAppliedOnTheOther) {
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.load","data":{"sessions":[
    {"session_id":4000,"session_type":2,"members":[1001,1002],"name":"R","messages":[
      {"from_id":1002,"msg_content":"one","msg_time":"1766800001000"},
      {"from_id":1002,"msg_content":"two","msg_time":"1766800002000"}]}]}})")["event"].asString(), "ok");
  const std::string home_a2 = s_.home() + "/a2";
  // The second client uses the same account but a store of its own, so it can learn of the read
  // state only through the server.
  ASSERT_TRUE(MakeHome(home_a2));
  auto a1 = StartA();
  auto a2 = StartOn(home_a2, testing_support::kAccount, testing_support::kPassword);
  ASSERT_EQ(Command(*a1, "sessions --net", "sessions")["code"].asInt(), 0);
  ASSERT_EQ(Command(*a2, "sessions --net", "sessions")["code"].asInt(), 0);
  // Fetching the list may have left session reports behind; they are dropped so that only those
  // caused by the read are counted below.
  lines_.Kept(*a1).clear();
  ASSERT_EQ(Command(*a2, "read 4000", "read")["code"].asInt(), 0) << a2->Transcript();
  const Json::Value read = Notification(*a1, 11005, [](const Json::Value& v) {
    for (const auto& x : v["sessions"])
      if (x["session_id"].asInt() == 4000) return true;
    return false;
  });
  ASSERT_FALSE(read.isNull()) << a1->Transcript();
  EXPECT_EQ(read["sessions"][0]["unread"].asInt(), 0);
  // One more command collects output that came after the report, so a late second one is kept and
  // counted.
  Command(*a1, "status", "status");
  int reports = 0;
  for (const auto& v : lines_.Kept(*a1))
    if (v["type"].asInt() == 11005) ++reports;
  // Zero is right for a single report, because the wait above has taken that one out of the kept
  // lines.
  EXPECT_EQ(reports, 0) << "one report";
  const Json::Value acks = Acks();
  int read_acks = 0;
  // A good acknowledgement adds 1 and a bad one 100, so the sum is 1 only for exactly one good
  // one: two good ones give 2, one good and one bad give 101.
  for (const auto& x : acks["acks"])
    if (x["cmdid"].asInt() == 1108) read_acks += x["ok"].asBool() ? 1 : 100;
  EXPECT_EQ(read_acks, 1) << acks.toStyledString();
}

TEST_F(MessagingEndToEnd, PushesOfUnloadableSessionsWaitForTheNextSignIn) {
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.load","data":{"sessions":[
    {"session_id":6000,"session_type":2,"members":[1001,1003],"name":"Not B"},
    {"session_id":6001,"session_type":2,"members":[1001,1002],"name":"Later"}]}})")["event"].asString(), "ok");
  auto b = StartB();
  // 6001 is new to B and its 1007 is refused now.
  ASSERT_EQ(s_.server().Control(R"({"op":"script","cmdid":1007,"times":1,"reply":[
    {"cmdid":1008,"type":"im.GetSessionInfoRsp","body":{"ret_code":4294967295,"ret_message":"busy"}}]})")["event"].asString(), "ok");
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.push","session_id":6001,"from_id":1001,"msg_content":"later"})")["event"].asString(), "ok");
  // The refusal is scripted for one request. Waiting for that request makes sure 6001 uses it up
  // before the push for 6000 causes a 1007 of its own.
  for (int i = 0; i < 200 && Requests(1007).size() < 1; ++i) Command(*b, "status", "status");
  // A session that does not list B: no acknowledgement, no row.
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.push","session_id":6000,"from_id":1001,"to":[1002],"msg_content":"x"})")["event"].asString(), "ok");
  // The second 1007 belongs to 6000. It is answered normally, but the members are 1001 and 1003,
  // so B must not take the session.
  for (int i = 0; i < 200 && Requests(1007).size() < 2; ++i) Command(*b, "status", "status");
  Command(*b, "status", "status");
  Json::Value acks = Acks();
  EXPECT_EQ(acks["acks"].size(), 0u) << acks.toStyledString();
  // Both pushes stay open on the server, which is what makes it send them again after the next
  // sign-in.
  EXPECT_EQ(acks["missing"].size(), 2u);
  // After the drop the unacknowledged pushes come again; 6001 loads now.
  ASSERT_EQ(s_.server().Control(R"({"op":"drop","uid":1002})")["event"].asString(), "ok");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(30000));
  while (Acks()["acks"].size() < 1 && std::chrono::steady_clock::now() < until) Command(*b, "status", "status");
  const Json::Value history = StoredHistory(*b, 6001, 1);
  EXPECT_EQ(history["messages"].size(), 1u) << b->Transcript();
  const Json::Value none = Command(*b, "history 6000 --db-only", "history");
  EXPECT_EQ(none["messages"].size(), 0u);
  acks = Acks();
  // The one acknowledgement is for 6001. The push for 6000 came again too and must still be left
  // unanswered.
  ASSERT_EQ(acks["acks"].size(), 1u) << acks.toStyledString();
  EXPECT_TRUE(acks["acks"][0]["ok"].asBool()) << acks.toStyledString();
  EXPECT_EQ(acks["acks"][0]["session_id"].asInt(), 6001);
}

TEST_F(MessagingEndToEnd, ManyPushesWithDuplicatesAndADropAreEachStoredOnceAndAcknowledged) {
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.load","data":{"sessions":[
    {"session_id":7000,"session_type":2,"members":[1001,1002],"name":"Many","messages":[
      {"from_id":1001,"msg_content":"m0","msg_time":"1766800001000"}]}]}})")["event"].asString(), "ok");
  auto b = StartB();
  ASSERT_EQ(Command(*b, "sessions --net", "sessions")["code"].asInt(), 0);
  constexpr int kCount = 1000;
  for (int i = 1; i <= kCount; ++i) {
    Json::Value p;
    p["op"] = "chat.push";
    p["session_id"] = 7000;
    p["from_id"] = kUidA;
    p["msg_content"] = "m" + std::to_string(i);
    // Every seventh push is sent twice: 1000 / 7 gives 142 extra copies, 1142 pushes in all.
    if (i % 7 == 0) p["copies"] = 2;
    ASSERT_EQ(s_.server().Control(p)["event"].asString(), "ok");
    // B's output is read as it comes, so that its reports never wait on the pipe.
    if (i % 50 == 0) Command(*b, "status", "status");
    if (i == kCount / 2) {
      // Pushes not yet acknowledged at the drop come again after the relogin;
      // the later ones wait until B is back (the server pushes only to links).
      ASSERT_EQ(s_.server().Control(R"({"op":"drop","uid":1002})")["event"].asString(), "ok");
      // Status 2 is awaited before status 0, so that the drop has been noticed before the test
      // looks for the new sign-in.
      ASSERT_FALSE(Notification(*b, 100003, [](const Json::Value& v) { return v["status"].asInt() == 2; }).isNull());
      ASSERT_FALSE(Notification(*b, 100003, [](const Json::Value& v) { return v["status"].asInt() == 0; }).isNull())
          << b->Transcript().substr(0, 3000);
    }
  }
  // Every push of the data set acknowledged at least once, none missing.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(60000));
  Json::Value count;
  do {
    // Here "missing" is a number, not a list as in `chat.acks`, which keeps the answer small while
    // it is polled over a thousand pushes.
    count = s_.server().Control(R"({"op":"chat.ackCount"})");
    if (count["missing"].asInt() == 0) break;
    Command(*b, "status", "status");
  } while (std::chrono::steady_clock::now() < until);
  EXPECT_EQ(count["missing"].asInt(), 0) << count.toStyledString();
  // Pushes taken before the drop may be acknowledged late, on the new link,
  // under their old seqs, which that link never carried (and possibly still
  // in the old link's cipher, so that the fixture cannot read them); every
  // other acknowledgement is right.
  const Json::Value acks = Acks();
  int ok = 0;
  for (const auto& a : acks["acks"]) {
    if (a["ok"].asBool()) {
      ++ok;
      continue;
    }
    // The list must have an entry before its first one is read; an acknowledgement marked bad
    // without a reason is a failure in itself.
    ASSERT_GE(a["problems"].size(), 1u) << a.toStyledString();
    // `rfind` with position 0 can match only at the start, so the result 0 means the text begins
    // with these words.
    EXPECT_EQ(a["problems"][0].asString().rfind("no push waits for seq", 0), 0u) << a.toStyledString();
  }
  // At least 1000 + 142 = 1142 good ones. It is a lower bound, because pushes repeated after the
  // drop are acknowledged again.
  EXPECT_GE(ok, kCount + kCount / 7);
  // One row per message (the one of the data set included); a push is
  // stored just after its acknowledgement.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(UserDatabase(home_b_, kUidB).c_str(), &db), SQLITE_OK);
  // B is still running and writing to the same file, so a locked database is waited for up to 5
  // seconds instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  // The two counts expose duplicates: a message stored twice raises the first but not the second.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*), COUNT(DISTINCT msg_id) FROM message WHERE session_id = 7000", -1,
                               &st, nullptr),
            SQLITE_OK);
  const auto stored_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(30000));
  int rows = 0, distinct = 0;
  do {
    // The reset lets the next step run the query afresh, so each round sees the rows B has stored
    // in the meantime.
    sqlite3_reset(st);
    if (sqlite3_step(st) == SQLITE_ROW) {
      rows = sqlite3_column_int(st, 0);
      distinct = sqlite3_column_int(st, 1);
    }
    if (rows >= kCount + 1) break;
    Command(*b, "status", "status");
  } while (std::chrono::steady_clock::now() < stored_until);
  // The 1000 pushed messages and "m0" from the data set make 1001 rows, each with its own id.
  EXPECT_EQ(rows, kCount + 1);
  EXPECT_EQ(distinct, kCount + 1);
  // The statement has to be finalized first, as SQLite refuses to close a connection that still
  // has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(MessagingEndToEnd, AReceiverThatCannotStoreStillAcknowledgesAndShowsTheMessage) {
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.load","data":{"sessions":[
    {"session_id":8000,"session_type":2,"members":[1001,1002],"name":"Full","messages":[
      {"from_id":1001,"msg_content":"hi","msg_time":"1766800001000"}]}]}})")["event"].asString(), "ok");
  auto b = StartB();
  // The session is fetched, opened and settled while the database still accepts rows, so that the
  // push below is the one message that meets the trigger.
  ASSERT_EQ(Command(*b, "sessions --net", "sessions")["code"].asInt(), 0);
  ASSERT_EQ(Command(*b, "open 8000", "open")["code"].asInt(), 0) << b->Transcript();
  ASSERT_EQ(Command(*b, "sessions --net", "sessions")["code"].asInt(), 0);
  // The user database refuses every new message from now on.
  const std::string user_db = UserDatabase(home_b_, kUidB);
  // Stops here if the file was not found: SQLite takes an empty name as a temporary database, and
  // the trigger would then go into the wrong place.
  ASSERT_FALSE(user_db.empty());
  std::error_code ec;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(user_db.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  // A trigger is part of the database file, so it also applies to B's own connection and outlasts
  // this one. Inserts into `message` abort, while other tables stay writable.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON message BEGIN SELECT RAISE(ABORT, 'full'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.push","session_id":8000,"from_id":1001,"msg_content":"kept?"})")["event"].asString(), "ok");
  const Json::Value shown = Notification(*b, 1101, [](const Json::Value& v) {
    return v["message"]["session_id"].asInt() == 8000;
  });
  ASSERT_FALSE(shown.isNull()) << b->Transcript();
  EXPECT_EQ(shown["message"]["contents"][0]["text"].asString(), "kept?");
  ExpectAllAcksOk();
  EXPECT_EQ(Acks()["acks"].size(), 1u);
  // B is ended before its files are read, so that its log is no longer being written.
  Command(*b, "quit", "quit");
  int errors = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home_b_, ec)) {
    // Every regular file except the databases is searched, so the test need not know the name or
    // folder of the log.
    if (!e.is_regular_file() || e.path().extension() == ".db") continue;
    const std::string text = orvtest::ReadFile(e.path().string());
    for (size_t at = text.find("of session 8000 not stored"); at != std::string::npos;
         at = text.find("of session 8000 not stored", at + 1)) {
      // Counts a hit only if "ERROR" stands before it on the same line, that is, after the last
      // line break. With the break at 40, "ERROR" at 60 and the hit at 90, 60 > 40 counts; with
      // "ERROR" at 20 it does not. The check for npos is needed because npos is the largest value
      // and would compare as greater.
      if (text.rfind("ERROR", at) != std::string::npos && text.rfind("ERROR", at) > text.rfind('\n', at)) ++errors;
    }
  }
  EXPECT_EQ(errors, 1);
}

TEST_F(MessagingEndToEnd, WrongWordsAreRefused) {
  auto a = StartA();
  // The cases cover a missing or malformed target, no content, files that are absent or not a
  // clip, a malformed forward, and bad options. 2147483647 is the largest signed 32-bit number.
  // The server has no session 5, so the expected -995 has to come from the wording of the command.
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
    // The code is the same for all cases, so each must also bring a text that tells the user what
    // was wrong.
    EXPECT_FALSE(r["error"].asString().empty()) << c.line;
  }
  Command(*a, "quit", "quit");
}

// Images and voice clips through the object-store fixture. Its settings are
// set with `config set` in a first run on each home and read at the next start.
class MediaEndToEnd : public MessagingEndToEnd {
 protected:
  // `OssOptions` is static because it runs while the object is still being built and must not
  // depend on its members.
  MediaEndToEnd() : oss_(OssOptions()) {}
  static orvtest::OssFixtureOptions OssOptions() {
    orvtest::OssFixtureOptions o;
    o.cname_bucket = "orv-session";  // the session bucket the fixture's sign-in names
    return o;
  }
  // The base part comes first, since it starts from a ready server and creates B's home. The
  // settings written at the end need the addresses of the running object store.
  void SetUp() override {
    MessagingEndToEnd::SetUp();
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    // These are the credentials the chat server will hand out for the object store; the clients
    // themselves are not configured with any.
    Json::Value load;
    load["op"] = "chat.load";
    Json::Value& token = load["data"]["token"];
    token["accessKeyId"] = "test-id";
    token["accessKeySecret"] = "test-secret";
    token["securityToken"] = "test-token";
    token["expire_seconds"] = "3600";
    ASSERT_EQ(s_.server().Control(load)["event"].asString(), "ok");
    for (const std::string& home : {s_.home(), home_b_}) {
      // Started without password or login: `config set` works on the home alone. The process is
      // told to quit before the tests start theirs, because a running client would not pick up the
      // new settings.
      CliProcess cli(ORV_CLI_BIN, {"--home", home});
      for (const auto& [key, value] : std::map<std::string, std::string>{{"OSS_ENDPOINT", oss_.endpoint()},
                                                                         {"OSS_IMAGE_CNAME", oss_.image_cname()},
                                                                         {"OSS_CA_FILE", oss_.ca_file()},
                                                                         {"OSS_PATH_STYLE", "1"}}) {
        const Json::Value r = Command(cli, "config set " + key + " " + value, "config set");
        ASSERT_EQ(r["code"].asInt(), 0) << cli.Transcript();
      }
      Command(cli, "quit", "quit");
    }
  }
  // The path of a file of that name under `home`, waiting up to timeout_ms for it.
  static std::string FindFile(const std::string& home, const std::string& name, int timeout_ms) {
    // The folder is searched at least once and then about every 50 ms, so a file that is still
    // being fetched can be waited for. Finding it says nothing about its content, which the
    // callers compare themselves.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(timeout_ms));
    do {
      std::error_code ec;
      for (const auto& e : std::filesystem::recursive_directory_iterator(home, ec))
        if (e.is_regular_file() && e.path().filename() == name) return e.path().string();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return "";
  }
  // The key must match exactly. Uploads use the plain key and image downloads the same key with
  // "@" at the end, so the two cannot be mixed up.
  std::vector<Json::Value> StoreRequests(const std::string& key, const std::string& op) {
    std::vector<Json::Value> out;
    for (const auto& r : oss_.Requests())
      if (r["key"].asString() == key && r["op"].asString() == op) out.push_back(r);
    return out;
  }

  orvtest::OssFixture oss_;
};

TEST_F(MediaEndToEnd, AnImageSentWithoutSessionLandsInTheReceiversImageFolder) {
  const std::string work = s_.home() + "/work";
  // The extension is in capitals on purpose: the name the client makes from it must end in ".jpg".
  orvtest::WriteFile(work + "/photo.JPG", orvtest::RandomBytes(5000, 3));
  orvtest::WriteFile(work + "/b.png", orvtest::RandomBytes(3000, 4));
  auto a = StartA();
  auto b = StartB();
  const Json::Value sent = Command(*a, "send @1002 hello --image " + work + "/photo.JPG", "send");
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  const std::string name = sent["media"][0].asString();
  // A UUID in text form has 36 characters and ".jpg" has 4, so the name is 40 long.
  ASSERT_EQ(name.size(), 36u + 4u) << name;
  EXPECT_EQ(name.substr(36), ".jpg") << "a random UUID with the extension in lower case";
  // The search starts in A's own 1001 folder. From `s_.home()` it would also cover B's home, where
  // a file of the same name appears once B has fetched the image.
  const std::string copy = FindFile(s_.home() + "/" + std::to_string(kUidA), name, 1000);
  ASSERT_FALSE(copy.empty());
  EXPECT_NE(copy.find("/image/"), std::string::npos) << copy;
  const Json::Value final1 = Notification(*a, 1101, FinalSent);
  ASSERT_FALSE(final1.isNull()) << a->Transcript();
  EXPECT_EQ(final1["message"]["progress"].asInt(), 100);
  // The text "hello" is the first content and the image the second. The message carries the bare
  // file name; session and sender are added to form the key.
  EXPECT_EQ(final1["message"]["contents"][1]["image_url"].asString(), name);
  const int sid = final1["message"]["session_id"].asInt();
  // For session 12 the key would be "12/1001/" followed by the name. The session id is part of it,
  // so the upload can start only after the session has been created.
  const std::string key = std::to_string(sid) + "/" + std::to_string(kUidA) + "/" + name;
  ASSERT_EQ(StoreRequests(key, "put").size(), 1u);

  // B: the new session, and the image in B's image folder, as sent.
  ASSERT_FALSE(Notification(*b, 11005, [&](const Json::Value& v) {
                 for (const auto& x : v["sessions"])
                   if (x["session_id"].asInt() == sid) return true;
                 return false;
               }).isNull())
      << b->Transcript();
  // B reports the session before the image has necessarily arrived, so the file gets up to 20
  // seconds.
  const std::string received = FindFile(home_b_, name, 20000);
  ASSERT_FALSE(received.empty()) << b->Transcript();
  EXPECT_NE(received.find("/image/"), std::string::npos) << received;
  // Compared inside EXPECT_TRUE so that a difference does not print thousands of random bytes.
  EXPECT_TRUE(orvtest::ReadFile(received) == orvtest::ReadFile(copy));
  EXPECT_EQ(StoreRequests(key + "@", "get").size(), 1u);

  // Open: the next one is shown with its text and image, fetched.
  ASSERT_EQ(Command(*b, "open " + std::to_string(sid), "open")["code"].asInt(), 0);
  const Json::Value again = Command(*a, "send @1002 again --image " + work + "/b.png", "send");
  ASSERT_EQ(again["code"].asInt(), 0) << a->Transcript();
  // The message can be reported while its image is still being fetched
  // (progress 0); the report that counts is the one with the image in place.
  const Json::Value shown = Notification(*b, 1101, [](const Json::Value& v) {
    return v["message"]["contents"][0]["text"].asString() == "again" && v["message"]["progress"].asInt() == 100;
  });
  ASSERT_FALSE(shown.isNull()) << b->Transcript();
  EXPECT_EQ(shown["message"]["contents"][1]["image_url"].asString(), again["media"][0].asString());
  ExpectAllAcksOk();
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(MediaEndToEnd, PushedMediaIsFetchedWithRetriesAndUnsafeNamesAreSkippedBeforeTheToken) {
  const std::string work = s_.home() + "/work";
  const std::string image = orvtest::RandomBytes(4000, 5);
  orvtest::WriteFile(work + "/a.jpg", image);
  orvtest::WriteFile(work + "/v.amr", orvtest::RandomBytes(800, 6));
  ASSERT_EQ(s_.server().Control(R"({"op":"chat.load","data":{"sessions":[
    {"session_id":3000,"session_type":2,"members":[1001,1002],"name":"Media","messages":[
      {"from_id":1001,"msg_content":"start","msg_time":"1766800001000"}]},
    {"session_id":3001,"session_type":2,"members":[1001,1002],"name":"Other","messages":[
      {"from_id":1001,"msg_content":"start","msg_time":"1766800002000"}]}]}})")["event"].asString(), "ok");
  // The objects are placed under the sender's uid, 1001, because the receiver builds the key from
  // the session, the sender and the name in the push.
  ASSERT_TRUE(oss_.Command("seed orv-session 3000/1001/a.jpg " + work + "/a.jpg"));
  ASSERT_TRUE(oss_.Command("seed orv-session 3000/1001/v.amr " + work + "/v.amr"));
  // The fault hits the first two downloads of this image and must be set before the push. The key
  // has the "@" of an image download.
  ASSERT_TRUE(oss_.Command("fault 5xx 2 key=3000/1001/a.jpg@"));
  auto b = StartB();
  ASSERT_EQ(Command(*b, "sessions --net", "sessions")["code"].asInt(), 0) << b->Transcript();
  // Both sessions are opened because B reports a message itself only for an open session;
  // otherwise just the session list changes.
  ASSERT_EQ(Command(*b, "open 3000", "open")["code"].asInt(), 0) << b->Transcript();
  ASSERT_EQ(Command(*b, "open 3001", "open")["code"].asInt(), 0) << b->Transcript();
  // Entering the sessions checks their newest pages; done before the pushes,
  // so that only the pushes report the new messages.
  ASSERT_EQ(Command(*b, "sessions --net", "sessions")["code"].asInt(), 0) << b->Transcript();
  // The ASSERT inside ends the lambda, not the test; a failed push is still recorded and then
  // shows in the waits that follow.
  auto push = [&](int sid, int type, const std::string& content) {
    Json::Value p;
    p["op"] = "chat.push";
    p["session_id"] = sid;
    p["from_id"] = kUidA;
    p["msg_type"] = type;
    p["msg_content"] = content;
    ASSERT_EQ(s_.server().Control(p)["event"].asString(), "ok");
  };
  push(3000, 4, R"([{"type":"4","image_url":"a.jpg","file_size":4000}])");
  const Json::Value shown = Notification(*b, 1101, [](const Json::Value& v) {
    return v["message"]["session_id"].asInt() == 3000 && v["message"]["msg_type"].asInt() == 4;
  });
  ASSERT_FALSE(shown.isNull()) << b->Transcript();
  EXPECT_EQ(shown["message"]["progress"].asInt(), 100) << "two failed GETs, then the third";
  const auto gets = StoreRequests("3000/1001/a.jpg@", "get");
  // Exactly three: two answered with 503 and one with 200, with no further download after the
  // success.
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[0]["status"].asInt(), 503);
  EXPECT_EQ(gets[1]["status"].asInt(), 503);
  EXPECT_EQ(gets[2]["status"].asInt(), 200);
  const std::string fetched = FindFile(home_b_, "a.jpg", 1000);
  ASSERT_FALSE(fetched.empty());
  EXPECT_NE(fetched.find("/image/"), std::string::npos);
  EXPECT_TRUE(orvtest::ReadFile(fetched) == image);

  push(3000, 2, R"([{"type":"2","audio_url":"v.amr","file_size":800,"voice_length":3}])");
  ASSERT_FALSE(Notification(*b, 1101, [](const Json::Value& v) { return v["message"]["msg_type"].asInt() == 2; })
                   .isNull());
  const std::string clip = FindFile(home_b_, "v.amr", 1000);
  ASSERT_FALSE(clip.empty());
  // The message type decides the folder: type 2 goes below "audio", type 4 below "image".
  EXPECT_NE(clip.find("/audio/"), std::string::npos) << clip;

  // Only an unsafe name in a session without token: no token asked, no GET;
  // the message is stored and shown.
  push(3001, 4, R"([{"type":"4","image_url":"../x.jpg","file_size":10}])");
  const Json::Value unsafe = Notification(*b, 1101, [](const Json::Value& v) {
    return v["message"]["session_id"].asInt() == 3001;
  });
  ASSERT_FALSE(unsafe.isNull()) << b->Transcript();
  // Nothing was fetched, so progress stays at 0, yet the message is reported.
  EXPECT_EQ(unsafe["message"]["progress"].asInt(), 0);
  // Token requests for session 3000 are expected in this list, so only those that name 3001 count
  // as wrong.
  for (const auto& r : Requests(1200)) EXPECT_NE(r["body"]["store_id"].asInt(), 3001) << r.toStyledString();
  // Looking for "x.jpg" anywhere in the key also catches a download under a shortened name,
  // without the "../".
  for (const auto& r : oss_.Requests()) EXPECT_EQ(r["key"].asString().find("x.jpg"), std::string::npos);
  // The push with the refused name must be acknowledged like the other two, or the server would
  // send it again.
  ExpectAllAcksOk();
  Command(*b, "quit", "quit");
}

}  // namespace

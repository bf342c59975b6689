// Sessions and history through orvane-cli against the chat-server fixture's
// chat service: the sign-in's session load, the list, history from the
// server and then from the store, reading, creating a session, a second
// process on the same home, and the words the commands refuse.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "cli_lines.h"
#include "client_session.h"

namespace {

using testing_support::ClientSession;
using testing_support::CliProcess;
using testing_support::ScaledMs;

// An account and three sessions with history; 2003 is a group with 1003.
constexpr char kDataSet[] = R"({"op":"chat.load","data":{"sessions":[
  {"session_id":2001,"session_type":1,"members":[1001,1002],"messages":[
    {"from_id":1002,"msg_content":"one","msg_time":"1766800001000"},
    {"from_id":1001,"msg_content":"two","msg_time":"1766800002000"},
    {"from_id":1002,"msg_content":"three","msg_time":"1766800003000"}]},
  {"session_id":2002,"session_type":2,"members":[1001,1002],"name":"Project","messages":[
    {"from_id":1002,"msg_content":"release?","msg_time":"1766800004000"}]},
  {"session_id":2003,"session_type":2,"members":[1001,1003],"messages":[
    {"from_id":1001,"msg_content":"lunch","msg_time":"1766800005000"}]}]}})";

// Each test gets its own server, home and data set, since gtest builds a new fixture object per
// test. Commands go through lines_, which keeps the lines that Reports later filters, while
// Requests looks at the same events from the server's side. sessions_ is a snapshot taken by
// SignInAndLoad; later commands do not change it.
class SessionsEndToEnd : public ::testing::Test {
 protected:
  // The data set has to be in place before a client signs in, because the sign-in already loads
  // the sessions. A failed ASSERT here keeps gtest from running the test body.
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    ASSERT_EQ(s_.server().Control(kDataSet)["event"].asString(), "ok");
  }
  // The chat requests of one command the fixture received.
  std::vector<Json::Value> Requests(int cmdid) {
    // The fixture answers with what it has received up to now, including requests from earlier
    // processes. Tests therefore compare counts before and after a step or look at the last entry.
    Json::Value command(Json::objectValue);
    command["op"] = "chat.requests";
    command["cmdid"] = cmdid;
    const Json::Value answer = s_.server().Control(command);
    std::vector<Json::Value> out;
    for (const auto& r : answer["requests"]) out.push_back(r);
    return out;
  }
  Json::Value Command(CliProcess& cli, const std::string& line, const std::string& verb) {
    return lines_.Command(cli, line, verb);
  }
  // The session reports (11005) that came while the commands ran.
  std::vector<Json::Value> Reports(CliProcess& cli) {
    // Reads nothing from the process: it only filters the lines kept so far. A test that wants the
    // reports of one step clears Kept(cli) before it.
    std::vector<Json::Value> out;
    for (const auto& v : lines_.Kept(cli))
      if (testing_support::OfType(11005)(v)) out.push_back(v);
    return out;
  }
  // Signs in and waits until the refresh reported every session once.
  void SignInAndLoad(CliProcess& cli) {
    Json::Value login;
    // The empty options replace SignIn's default of --no-load, without which no sessions would be
    // loaded.
    ASSERT_TRUE(s_.SignIn(cli, &login, "")) << cli.Transcript();
    EXPECT_TRUE(login["sessions_loaded"].asBool()) << cli.Transcript();
    // `sessions --net` ends after the refresh that the sign-in posted.
    const Json::Value list = Command(cli, "sessions --net", "sessions");
    ASSERT_EQ(list["code"].asInt(), 0) << cli.Transcript();
    sessions_ = list["sessions"];
  }
  // An unknown id gives a null value, whose fields read as 0 or "", so a missing session shows up
  // as a failed comparison in the test.
  Json::Value Session(int id) {
    for (const auto& s : sessions_)
      if (s["session_id"].asInt() == id) return s;
    return Json::Value();
  }

  ClientSession s_;
  testing_support::CliLines lines_;
  Json::Value sessions_;
};

// Follows one fresh home through its first load: the reports, the list, the requests behind them,
// and then history that must come without further requests.
TEST_F(SessionsEndToEnd, SignInLoadsTheSessionsWithNamesSummariesAndHistory) {
  auto cli = s_.StartCli();
  SignInAndLoad(*cli);
  // One report per session, each new.
  std::set<int> reported;
  // The set shows that every session was reported, but would hide a repeat; the count of three
  // reports below rules that out.
  for (const auto& r : Reports(*cli))
    for (const auto& s : r["sessions"]) reported.insert(s["session_id"].asInt());
  EXPECT_EQ(reported, (std::set<int>{2001, 2002, 2003})) << cli->Transcript();
  EXPECT_EQ(Reports(*cli).size(), 3u) << cli->Transcript();

  ASSERT_EQ(sessions_.size(), 3u);
  // Session 2001 has no name in the data set and takes that of its other member, 1002. The group
  // 2002 shows its own name, and its summary puts the sender before the text, which the two-person
  // session does not.
  EXPECT_EQ(Session(2001)["name"].asString(), "Colleague");
  EXPECT_EQ(Session(2001)["summary"].asString(), "three");
  EXPECT_EQ(Session(2001)["two_man_session_id"].asInt(), 1002);
  EXPECT_EQ(Session(2002)["name"].asString(), "Project");
  EXPECT_EQ(Session(2002)["summary"].asString(), "Colleague:release?");
  EXPECT_GE(Session(2001)["unread"].asInt(), 1);

  // The fresh sign-in asked for every session (stamp 0), names of the unknown
  // users only, and the newest page of each session.
  const auto lists = Requests(1103);
  // Only the first request is looked at, since `sessions --net` may have added another with a
  // later stamp.
  ASSERT_GE(lists.size(), 1u);
  EXPECT_EQ(lists[0]["body"]["timestamp"].asString(), "0");
  std::set<int> asked;
  const auto names = s_.server().Events(protocol_test::ChatServerProcess::Received(19));
  // The uids of all the name requests are merged, so it does not matter how the client divides
  // them among frames.
  for (const auto& r : names)
    for (const auto& uid : r["body"]["uid"]) asked.insert(uid.asInt());
  EXPECT_EQ(asked.count(1002), 1u) << names.size();
  std::set<int> pages;
  for (const auto& r : Requests(1105)) pages.insert(r["body"]["session_id"].asInt());
  EXPECT_EQ(pages, (std::set<int>{2001, 2002, 2003}));

  // The history now comes from the store, the same with --db-only, and no 1105 is asked.
  const size_t before = Requests(1105).size();
  // Messages come newest first, so index 0 is "three", the last of the three in the data set.
  const Json::Value page = Command(*cli, "history 2001 --count 20", "history");
  ASSERT_EQ(page["code"].asInt(), 0) << cli->Transcript();
  ASSERT_EQ(page["messages"].size(), 3u);
  EXPECT_EQ(page["messages"][0]["contents"][0]["text"].asString(), "three");
  const Json::Value stored = Command(*cli, "history 2001 --db-only", "history");
  EXPECT_EQ(stored["messages"], page["messages"]);
  // `@1002` picks the session by its other member instead of its id. The reference itself is left
  // out: from 3:0 with a count of 1, the answer is message 2.
  const Json::Value older = Command(*cli, "history @1002 --ref 3:0 --count 1", "history");
  ASSERT_EQ(older["messages"].size(), 1u);
  EXPECT_EQ(older["messages"][0]["msg_id"].asInt(), 2);
  EXPECT_EQ(Requests(1105).size(), before);
  EXPECT_EQ(Command(*cli, "quit", "quit")["code"].asInt(), 0);
}

// The first process changes the state and ends; the second one starts on the same home and must
// carry on from what was stored there.
TEST_F(SessionsEndToEnd, ReadingTellsTheServerOnceAndASecondProcessAsksWithTheStamp) {
  {
    auto cli = s_.StartCli();
    SignInAndLoad(*cli);
    // Without an unread message the read below would have nothing to change.
    ASSERT_GE(Session(2001)["unread"].asInt(), 1);
    lines_.Kept(*cli).clear();
    const Json::Value read = Command(*cli, "read 2001", "read");
    ASSERT_EQ(read["code"].asInt(), 0) << cli->Transcript();
    // The report of session 2001 with nothing unread, then one 1107 with its newest id.
    cli->Send("wait 11005 --field session_id=2001 --field unread=0 --timeout 10");
    Json::Value waited;
    ASSERT_TRUE(cli->ReadUntil(waited, "result", "wait", ScaledMs(15000)));
    EXPECT_EQ(waited["code"].asInt(), 0) << cli->Transcript();
    // The client's report can come before the server has the 1107, so the loop polls, with a
    // harmless `status` command as its pause. Running out of time is not an error here; the count
    // check after it fails instead.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(10000));
    while (Requests(1107).empty() && std::chrono::steady_clock::now() < limit) Command(*cli, "status", "status");
    auto reads = Requests(1107);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]["body"]["session_id"].asInt(), 2001);
    // 3 is the id of the newest message in 2001, so one request covers all that was unread.
    EXPECT_EQ(reads[0]["body"]["msg_id"].asInt(), 3);
    // Nothing is unread any more, so this read must not produce a second 1107.
    Command(*cli, "read 2001", "read");
    Command(*cli, "sessions --net", "sessions");  // anything posted by the second read has run
    EXPECT_EQ(Requests(1107).size(), 1u);

    // A session with a user who has none yet; a refused one sends no session.
    lines_.Kept(*cli).clear();
    // 1001 and 1003 already share 2003, but that is a group (type 2); the command still has to
    // make a two-person session (type 1).
    const Json::Value created = Command(*cli, "session create 1003", "session create");
    ASSERT_EQ(created["code"].asInt(), 0) << cli->Transcript();
    const int id = created["session_id"].asInt();
    EXPECT_GT(id, 0);
    ASSERT_EQ(Reports(*cli).size(), 1u) << cli->Transcript();
    EXPECT_EQ(Reports(*cli)[0]["sessions"][0]["session_id"].asInt(), id);
    EXPECT_EQ(Reports(*cli)[0]["sessions"][0]["two_man_session_id"].asInt(), 1003);
    const auto creates = Requests(1001);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["body"]["session_type"].asInt(), 1);
    EXPECT_EQ(Command(*cli, "quit", "quit")["code"].asInt(), 0);
    int code = -1;
    // The first process has to be gone before another one opens the same home.
    EXPECT_TRUE(cli->WaitExit(ScaledMs(5000), &code));
  }
  // Taken after the first process ended, so this is the last stamp it sent. The second process
  // must send the same one, which it can only know from the home, and `users` must show it as
  // stored.
  const std::string stamp = Requests(1103).back()["body"]["timestamp"].asString();
  EXPECT_NE(stamp, "0");
  auto again = s_.StartCli();
  Json::Value login;
  ASSERT_TRUE(s_.SignIn(*again, &login, ""));
  // At least the three sessions of the data set were in the store before this sign-in; the created
  // one may add to them.
  EXPECT_GE(login["stored_sessions"].asInt(), 3);
  Command(*again, "sessions --net", "sessions");
  const auto lists = Requests(1103);
  EXPECT_EQ(lists.back()["body"]["timestamp"].asString(), stamp);
  const Json::Value users = Command(*again, "users", "users");
  ASSERT_EQ(users["users"].size(), 1u);
  // keycodemd5 holds the saved password digest, which the output must not show.
  EXPECT_FALSE(users["users"][0].isMember("keycodemd5"));
  EXPECT_EQ(users["users"][0]["session_list_time_stamp"].asString(), stamp);
}

TEST_F(SessionsEndToEnd, WordsTheCommandsRefuse) {
  auto cli = s_.StartCli();
  // Before a sign-in the commands say so.
  EXPECT_EQ(Command(*cli, "sessions", "sessions")["code"].asInt(), -995);
  // Bad words and a missing sign-in both give -995, so the client has to be signed in for the
  // cases below to show that the words were the reason.
  ASSERT_TRUE(s_.SignIn(*cli));
  // The verb is given apart from the line because the result carries the command's name, which can
  // be two words: "session info x" is answered as "session info".
  const struct {
    const char* line;
    const char* verb;
  } refused[] = {
      {"sessions --nett", "sessions"},
      {"sessions extra", "sessions"},
      {"session info", "session info"},
      {"session info x", "session info"},
      {"session create", "session create"},
      {"session create 0", "session create"},
      {"open", "open"},
      {"open @x", "open"},
      {"read", "read"},
      {"history 2001 --count 0", "history"},
      {"history 2001 --ref 3", "history"},
      {"history 2001 --db-only=1", "history"},
      {"users-short abc", "users-short"},
      {"wait 11005 --field nothing", "wait"},
  };
  for (const auto& r : refused) {
    const Json::Value v = Command(*cli, r.line, r.verb);
    EXPECT_EQ(v["code"].asInt(), -995) << r.line << "\n" << cli->Transcript();
    EXPECT_FALSE(v["error"].asString().empty()) << r.line;
  }
  // A well-formed id that no session has is not a usage error and gets a code of its own, -2005
  // instead of -995.
  EXPECT_EQ(Command(*cli, "open 999999", "open")["code"].asInt(), -2005);
  // The repeated 1002 is answered once: three words, two users.
  const Json::Value names = Command(*cli, "users-short 1002 1002 1001", "users-short");
  EXPECT_EQ(names["code"].asInt(), 0);
  EXPECT_EQ(names["users"].size(), 2u);
}

}  // namespace

namespace {

// Renaming, members, pinning and clearing against the fixture: its records
// change, a second client (the other member of 2002, on a home of its own)
// reads the server's view of the session, and the store follows.
TEST_F(SessionsEndToEnd, RenameMembersPinAndClearReachTheServerAndTheStore) {
  auto cli = s_.StartCli();
  SignInAndLoad(*cli);
  std::string other_home;
  // The account must be known to the server and its home configured before the second client
  // starts.
  ASSERT_TRUE(s_.AddAccount("13800000002", 1002, "colleague password", &other_home));
  auto other = s_.StartCli("colleague password", nullptr, other_home);
  ASSERT_TRUE(s_.SignIn(*other, nullptr, "--no-load", "13800000002")) << other->Transcript();
  // Asks the fixture for its own record of a session, so the checks do not depend on what either
  // client believes.
  auto fixture_session = [&](int id) {
    Json::Value command(Json::objectValue);
    command["op"] = "chat.session";
    command["session_id"] = id;
    return s_.server().Control(command)["session"];
  };
  EXPECT_EQ(Command(*cli, "session rename 2002 Team A", "session rename")["code"].asInt(), 0) << cli->Transcript();
  EXPECT_EQ(Command(*cli, "session members add 2002 1003", "session members")["code"].asInt(), 0);
  EXPECT_EQ(fixture_session(2002)["name"].asString(), "Team A");
  // This client signed in with --no-load on a home of its own, so the new name and members can
  // only have reached it through the server.
  const Json::Value info = Command(*other, "session info 2002 --net", "session info");
  ASSERT_EQ(info["code"].asInt(), 0) << other->Transcript();
  EXPECT_EQ(info["session"]["name"].asString(), "Team A");
  std::set<int> members;
  for (const auto& m : info["session"]["members"]) members.insert(m.asInt());
  EXPECT_EQ(members, (std::set<int>{1001, 1002, 1003}));
  EXPECT_EQ(Command(*cli, "session members remove 2002 1003", "session members")["code"].asInt(), 0);
  // The set is reused; without clearing it, 1003 would remain from the first check and hide the
  // removal.
  members.clear();
  const Json::Value after = Command(*other, "session info 2002 --net", "session info");
  for (const auto& m : after["session"]["members"]) members.insert(m.asInt());
  EXPECT_EQ(members, (std::set<int>{1001, 1002})) << other->Transcript();
  EXPECT_EQ(Command(*other, "quit", "quit")["code"].asInt(), 0);

  // Dropping the earlier reports lets the count below belong to the pin alone. The `session info`
  // in between must not add one.
  lines_.Kept(*cli).clear();
  EXPECT_EQ(Command(*cli, "session pin 2002 on", "session pin")["code"].asInt(), 0) << cli->Transcript();
  EXPECT_EQ(Command(*cli, "session info 2002", "session info")["session"]["pinned"].asInt(), 1);
  EXPECT_EQ(Reports(*cli).size(), 1u);
  EXPECT_EQ(Command(*cli, "session pin @9999 on", "session pin")["code"].asInt(), -2005);

  EXPECT_EQ(Command(*cli, "session clear 2001", "session clear")["code"].asInt(), 0) << cli->Transcript();
  EXPECT_EQ(fixture_session(2001)["messages"].size(), 0u);
  // Clearing travels under the same command number as reading, 1107, but carries start_msg_id,
  // here 3, the newest message of 2001. The last request is the one from the clear.
  const auto removals = Requests(1107);
  ASSERT_FALSE(removals.empty());
  EXPECT_EQ(removals.back()["body"]["start_msg_id"].asInt(), 3);
  EXPECT_EQ(Command(*cli, "history 2001 --db-only", "history")["messages"].size(), 0u);
  // After a clear the session itself is gone from the client, not just its messages, so both this
  // and a second clear answer -2005.
  EXPECT_EQ(Command(*cli, "session info 2001", "session info")["code"].asInt(), -2005);
  EXPECT_EQ(Command(*cli, "session clear 2001", "session clear")["code"].asInt(), -2005);

  // Leaving: the session goes here too.
  EXPECT_EQ(Command(*cli, "session members remove 2003 1001", "session members")["code"].asInt(), 0)
      << cli->Transcript();
  EXPECT_EQ(Command(*cli, "session info 2003", "session info")["code"].asInt(), -2005);
  // The server's record is checked as well, since the client dropping its own copy would not prove
  // that the member was removed there.
  const Json::Value left = fixture_session(2003);
  for (const auto& m : left["members"]) EXPECT_NE(m.asInt(), 1001);
  EXPECT_EQ(Command(*cli, "quit", "quit")["code"].asInt(), 0);
}

}  // namespace

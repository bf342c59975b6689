// orvane-cli against the chat-server fixture: sign-in on a fresh home (and
// through the prompt of a terminal), a refused password, keep-alive
// back-off, reconnection after a drop, a silent link and a listener that is
// down, a refused relogin, a pushed sign-out with a later login refused at
// once, and a signal while a request is blocked.
#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli_commands.h"
#include "client_session.h"
#include "platform/os_info.h"
#include "pty_process.h"
#include "store/database_util.h"

namespace {

namespace fs = std::filesystem;
using protocol_test::ChatServerProcess;
using testing_support::ClientSession;
using testing_support::ScaledMs;
using Clock = std::chrono::steady_clock;

// A keep-alive every 200 ms: the fixture answers an interval of 60 s, which
// is not above floor + margin, so the pause is the floor.
const std::map<std::string, std::string> kFastKeepAlive = {
    {"CLIENT_KEEP_ALIVE_FLOOR_MS", "200"}, {"CLIENT_KEEP_ALIVE_MARGIN_MS", "60000"}};

std::chrono::milliseconds Ms(int ms) { return std::chrono::milliseconds(ms); }

int CountEvents(ChatServerProcess& server, const std::function<bool(const Json::Value&)>& match) {
  return static_cast<int>(server.Events(match).size());
}

// Signed in with keep-alives flowing: a link fault then hits a link at rest
// unless the test holds a request at the fixture.
bool SignedInAndKeptAlive(ClientSession& s, testing_support::CliProcess& cli) {
  return s.SignIn(cli) && s.WaitStatuses(cli, {0}, ScaledMs(2000)) &&
         s.server().WaitEvent(ChatServerProcess::Sent(12), Ms(ScaledMs(3000)));
}

TEST(ClientEndToEnd, SignInOnAFreshHome) {
  ClientSession s;
  ASSERT_TRUE(s.ok());
  auto cli = s.StartCli();
  Json::Value login;
  ASSERT_TRUE(s.SignIn(*cli, &login));
  const auto signed_in = Clock::now();
  EXPECT_EQ(login["uid"].asInt(), testing_support::kUid);
  ASSERT_TRUE(s.WaitStatuses(*cli, {0}, ScaledMs(2000)));

  // The frames in order: the server list, the key, the encrypted first sign-in.
  size_t at = 0;
  auto list = s.server().WaitEvent(ChatServerProcess::Received(1), Ms(1000), &at);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["port"].asString(), "serverlist");
  auto key = s.server().WaitEvent(ChatServerProcess::Received(3), Ms(1000), &at);
  ASSERT_TRUE(key);
  EXPECT_FALSE((*key)["ciphered"].asBool());
  auto sign_in = s.server().WaitEvent(ChatServerProcess::Received(7), Ms(1000), &at);
  ASSERT_TRUE(sign_in);
  EXPECT_TRUE((*sign_in)["ciphered"].asBool());
  const Json::Value& body = (*sign_in)["body"];
  EXPECT_EQ(body["username"].asString(), testing_support::kAccount);
  EXPECT_EQ(body["password"].asString(), s.Digest());
  // The program's version and the system's own description.
  EXPECT_EQ(body["client_info"]["version"].asString(), cli::ProgramVersion());
  EXPECT_EQ(body["client_info"]["os_version"].asString(), platform::OsVersionText());
  EXPECT_FALSE(platform::OsVersionText().empty());
  EXPECT_FALSE(body.isMember("reconnect"));

  // The first keep-alive within a second of the sign-in.
  ASSERT_TRUE(s.server().WaitEvent(ChatServerProcess::Received(11), Ms(ScaledMs(1000)), &at));
  EXPECT_LT(Clock::now() - signed_in, Ms(ScaledMs(1000)));

  cli->Send("quit");
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(3000), &code));
  EXPECT_EQ(code, 0);
  const std::string chat_port = s.server().ChatPort();
  EXPECT_EQ(s.StoredConfiguration("SERVICENAME"), "127.0.0.1,");
  EXPECT_EQ(s.StoredConfiguration("SERVICEPORT"), chat_port + ",");
  EXPECT_NE(s.StoredConfiguration("LAST_UPDATE_SERVICE_LIST_TIME_STAMP"), "0");
  EXPECT_TRUE(fs::exists(s.home() + "/1001/database/1001.db"));
  EXPECT_TRUE(fs::is_directory(s.home() + "/1001/image/small"));
  EXPECT_TRUE(fs::is_directory(s.home() + "/1001/backupwebfile/download"));
  util::DatabaseUtil store;
  store.SetBaseFolder(s.home());
  std::vector<uiadaptor::LogonUserData> users;
  ASSERT_TRUE(store.OpenCommonDatabase() && store.GetLogonUserList(&users));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].uid, testing_support::kUid);

  // A second sign-in in the same home updates the account instead of adding one.
  auto again = s.StartCli();
  Json::Value ready;
  ASSERT_TRUE(again->ReadUntil(ready, "ready", "", ScaledMs(5000)));
  EXPECT_EQ(ready["accounts"].asInt(), 1);
  ASSERT_TRUE(s.SignIn(*again));
  again->Send("quit");
  ASSERT_TRUE(again->WaitExit(ScaledMs(3000), &code));
  users.clear();
  ASSERT_TRUE(store.GetLogonUserList(&users));
  EXPECT_EQ(users.size(), 1u);
}

TEST(ClientEndToEnd, RefusedPasswordLeavesNothingAndMinus1004SignsIn) {
  {
    ClientSession s;
    ASSERT_TRUE(s.ok());
    auto cli = s.StartCli("not-the-password");
    Json::Value login;
    EXPECT_FALSE(s.SignIn(*cli, &login));
    EXPECT_EQ(login["code"].asInt(), 0);
    EXPECT_EQ(login["rcode"].asInt(), -1002);
    EXPECT_FALSE(login["signed_in"].asBool());
    EXPECT_NE(login["error"].asString().find("refused"), std::string::npos);
    cli->Send("status");
    cli->Send("quit");
    int code;
    ASSERT_TRUE(cli->WaitExit(ScaledMs(3000), &code));
    EXPECT_EQ(cli->Transcript().find("\"type\":100003"), std::string::npos);
    EXPECT_FALSE(fs::exists(s.home() + "/1001"));
    util::DatabaseUtil store;
    store.SetBaseFolder(s.home());
    std::vector<uiadaptor::LogonUserData> users;
    ASSERT_TRUE(store.OpenCommonDatabase() && store.GetLogonUserList(&users));
    EXPECT_TRUE(users.empty());
  }
  ClientSession s({}, ",\"ret_code\":-1004");
  ASSERT_TRUE(s.ok());
  auto cli = s.StartCli();
  EXPECT_TRUE(s.SignIn(*cli));
  EXPECT_TRUE(s.WaitStatuses(*cli, {0}, ScaledMs(2000)));
}

TEST(ClientEndToEnd, KeepAliveBacksOffAfterUnparsedAnswers) {
  ClientSession s(std::map<std::string, std::string>{{"CLIENT_KEEP_ALIVE_BACKOFF_FIRST_MS", "300"}});
  ASSERT_TRUE(s.ok());
  // Three answers without the interval, then the normal one (60 s).
  s.server().Control(R"({"op":"reset"})");
  s.server().Control(R"({"op":"script","cmdid":11,"times":3,"reply":[{"cmdid":12,"empty":true}]})");
  s.server().Control(R"({"op":"script","cmdid":11,"reply":[{"cmdid":12,"type":"im.KeepAliveRsp","body":{"interval":60}}]})");
  auto cli = s.StartCli();
  ASSERT_TRUE(s.SignIn(*cli));
  const auto arrivals = s.KeepAliveArrivals(4, ScaledMs(5000));
  ASSERT_EQ(arrivals.size(), 4u);
  const int64_t expected[] = {300, 600, 1200};
  for (int i = 0; i < 3; ++i) {
    const int64_t gap = arrivals[i + 1] - arrivals[i];
    EXPECT_GE(gap, expected[i] - 50) << i;
    EXPECT_LT(gap, expected[i] + ScaledMs(500)) << i;
  }
  // After the answer the pause is the server's interval minus 15 s.
  std::this_thread::sleep_for(Ms(ScaledMs(1000)));
  EXPECT_EQ(CountEvents(s.server(), ChatServerProcess::Received(11)), 4);
}

TEST(ClientEndToEnd, DropGivesReconnectingThenOnlineWithARelogin) {
  ClientSession s(kFastKeepAlive);
  ASSERT_TRUE(s.ok());
  auto cli = s.StartCli();
  ASSERT_TRUE(SignedInAndKeptAlive(s, *cli));
  ASSERT_EQ(s.server().Control(R"({"op":"drop"})")["event"].asString(), "ok");
  ASSERT_TRUE(s.WaitStatuses(*cli, {0, 2, 0}, ScaledMs(5000)))
      << cli->Transcript() << CountEvents(s.server(), ChatServerProcess::Received(11)) << " keep-alives, "
      << CountEvents(s.server(), ChatServerProcess::Named("connect")) << " connections";
  const auto logins = s.server().Events(ChatServerProcess::Received(7));
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1]["body"]["reconnect"].asInt(), 1);
  EXPECT_FALSE(logins[1]["body"].isMember("client_info"));
}

// The server closes the link while a keep-alive waits for its answer: the
// client notices at once (not after the 10 s request time-out), signs in
// again with the reconnect flag and keeps alive on the new link.
TEST(ClientEndToEnd, LinkClosedUnderAWaitingKeepAliveReconnectsAtOnce) {
  ClientSession s(kFastKeepAlive);
  ASSERT_TRUE(s.ok());
  auto cli = s.StartCli();
  ASSERT_TRUE(SignedInAndKeptAlive(s, *cli));
  // The next keep-alive is held and cut off; the later ones are answered.
  size_t at = s.server().EventCount();
  s.server().Control(R"({"op":"reset"})");
  s.server().Control(R"({"op":"script","cmdid":11,"times":1,"reply":[{"close":true,"delayMs":300}]})");
  s.server().Control(R"({"op":"script","cmdid":11,"reply":[{"cmdid":12,"type":"im.KeepAliveRsp","body":{"interval":60}}]})");
  ASSERT_TRUE(s.server().WaitEvent(
      [](const Json::Value& e) { return e["event"] == "disconnect" && e["reason"] == "while-waiting"; },
      Ms(ScaledMs(3000)), &at));
  const auto cut = Clock::now();
  ASSERT_TRUE(s.WaitStatuses(*cli, {0, 2, 0}, ScaledMs(4000))) << cli->Transcript();
  EXPECT_LT(Clock::now() - cut, Ms(ScaledMs(3000)));
  const auto logins = s.server().Events(ChatServerProcess::Received(7));
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1]["body"]["reconnect"].asInt(), 1);
  auto keep_alive = s.server().WaitEvent(ChatServerProcess::Sent(12), Ms(ScaledMs(3000)), &at);
  ASSERT_TRUE(keep_alive);
  EXPECT_EQ((*keep_alive)["conn"], logins[1]["conn"]);
}

// The server closes the link while the sign-in waits for its answer: the
// attempt fails at once and the next one, on a new link, signs in (instead of
// three 10 s waits on the dead link).
TEST(ClientEndToEnd, LinkClosedUnderAWaitingSignInSignsInOnTheNextAttempt) {
  ClientSession s;
  ASSERT_TRUE(s.ok());
  s.server().Control(R"({"op":"script","cmdid":7,"times":1,"reply":[{"close":true,"delayMs":300}]})");
  auto cli = s.StartCli();
  Json::Value ready;
  ASSERT_TRUE(cli->ReadUntil(ready, "ready", "", ScaledMs(5000)));
  const auto start = Clock::now();
  ASSERT_TRUE(s.SignIn(*cli)) << cli->Transcript();
  EXPECT_LT(Clock::now() - start, Ms(ScaledMs(5000)));
  ASSERT_TRUE(s.WaitStatuses(*cli, {0}, ScaledMs(2000)));
  const auto logins = s.server().Events(ChatServerProcess::Received(7));
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_NE(logins[0]["conn"], logins[1]["conn"]);
  EXPECT_FALSE(logins[1]["body"].isMember("reconnect"));
}

TEST(ClientEndToEnd, SilenceGivesOfflineReconnectingOnline) {
  auto settings = kFastKeepAlive;
  settings["CLIENT_REQUEST_TIMEOUT_MS"] = "1000";
  ClientSession s(settings);
  ASSERT_TRUE(s.ok());
  auto cli = s.StartCli();
  ASSERT_TRUE(SignedInAndKeptAlive(s, *cli));
  ASSERT_EQ(s.server().Control(R"({"op":"silence"})")["event"].asString(), "ok");
  ASSERT_TRUE(s.WaitStatuses(*cli, {0, 1, 2, 0}, ScaledMs(8000)));
}

// The reconnection's pause is measured where the fixture sees it: from the
// listener's reopening to the next accepted link, both on its clock (the
// status lines reach the test later, by how much depends on the machine's load).
TEST(ClientEndToEnd, DownFiveSecondsIsBackWithinTwoSecondsOfTheListener) {
  ClientSession s(kFastKeepAlive);
  ASSERT_TRUE(s.ok());
  auto cli = s.StartCli();
  ASSERT_TRUE(SignedInAndKeptAlive(s, *cli));
  const auto down = Clock::now();
  ASSERT_EQ(s.server().Control(R"({"op":"down","seconds":5})")["event"].asString(), "ok");
  ASSERT_TRUE(s.WaitStatuses(*cli, {0, 2, 0}, ScaledMs(12000))) << cli->Transcript();
  EXPECT_GE(Clock::now() - down, Ms(5000));
  // The fixture's events may trail the client's lines: wait for them.
  const auto reopened = s.server().WaitEvent(
      [](const Json::Value& e) {
        return e["event"].asString() == "listener" && e["port"].asString() == "chat" && e["open"].asBool();
      },
      Ms(ScaledMs(5000)));
  ASSERT_TRUE(reopened.has_value());
  const int64_t open_at = (*reopened)["atMs"].asInt64();
  const auto link = s.server().WaitEvent(
      [open_at](const Json::Value& e) {
        return e["event"].asString() == "connect" && e["port"].asString() == "chat" &&
               e["atMs"].asInt64() >= open_at;
      },
      Ms(ScaledMs(5000)));
  ASSERT_TRUE(link.has_value());
  EXPECT_LT((*link)["atMs"].asInt64() - open_at, ScaledMs(2000));
}

TEST(ClientEndToEnd, RefusedReloginSignsOutForGood) {
  ClientSession s(kFastKeepAlive);
  ASSERT_TRUE(s.ok());
  s.server().Control(R"({"op":"accounts","refuseRelogin":-2003})");
  auto cli = s.StartCli();
  ASSERT_TRUE(SignedInAndKeptAlive(s, *cli));
  s.server().Control(R"({"op":"drop"})");
  ASSERT_TRUE(s.WaitStatuses(*cli, {0, 2, 3}, ScaledMs(5000)));
  Json::Value v;
  ASSERT_TRUE(cli->ReadUntil(v, "notification", "", ScaledMs(1000)) || cli->Transcript().find("\"type\":13") !=
                                                                             std::string::npos);
  EXPECT_NE(cli->Transcript().find("\"reason\":-2003"), std::string::npos);
  const int connects = CountEvents(s.server(), ChatServerProcess::Named("connect"));
  std::this_thread::sleep_for(Ms(ScaledMs(2500)));
  EXPECT_EQ(CountEvents(s.server(), ChatServerProcess::Named("connect")), connects);
}

TEST(ClientEndToEnd, PushedSignOutEndsSignedOutWithTheLinkClosed) {
  ClientSession s;
  ASSERT_TRUE(s.ok());
  // Two lines on descriptor 3: one for each login.
  auto cli = s.StartCli(std::string(testing_support::kPassword) + "\n" + testing_support::kPassword);
  ASSERT_TRUE(s.SignIn(*cli));
  ASSERT_TRUE(s.WaitStatuses(*cli, {0}, ScaledMs(2000)));
  s.server().Control(
      R"({"op":"push","cmdid":13,"type":"im.ChgStatusNotify","body":{"userStatus":[{"uid":1001,"status":0,"reason":1}]}})");
  ASSERT_TRUE(s.WaitStatuses(*cli, {0, 3}, ScaledMs(3000)));
  EXPECT_TRUE(s.server().WaitEvent(ChatServerProcess::Named("disconnect"), Ms(ScaledMs(3000))));
  cli->Send("status");
  Json::Value v;
  ASSERT_TRUE(cli->ReadUntil(v, "result", "status", ScaledMs(2000)));
  EXPECT_EQ(v["status"].asInt(), 3);

  // Signed out for good: a later login fails at once, without a connection.
  const int connects = CountEvents(s.server(), ChatServerProcess::Named("connect"));
  Json::Value login;
  EXPECT_FALSE(s.SignIn(*cli, &login));
  EXPECT_EQ(login["code"].asInt(), -1000);
  EXPECT_FALSE(login["signed_in"].asBool());
  EXPECT_NE(login["error"].asString().find("start the client again"), std::string::npos);
  cli->Send("status");
  ASSERT_TRUE(cli->ReadUntil(v, "result", "status", ScaledMs(2000)));
  EXPECT_EQ(v["status"].asInt(), 3);
  EXPECT_EQ(CountEvents(s.server(), ChatServerProcess::Named("connect")), connects);
}

TEST(ClientEndToEnd, SignalEndsWithinTwoSecondsWhileASignInIsBlocked) {
  ClientSession s;
  ASSERT_TRUE(s.ok());
  s.server().Control(R"({"op":"script","cmdid":7,"reply":[]})");  // no answer to the sign-in
  auto cli = s.StartCli();
  cli->Send(std::string("login ") + testing_support::kAccount + " --password-fd 3");
  cli->Send("status");
  ASSERT_TRUE(s.server().WaitEvent(ChatServerProcess::Received(7), Ms(ScaledMs(5000))));
  const auto start = Clock::now();
  cli->Signal(SIGTERM);
  Json::Value v;
  ASSERT_TRUE(cli->ReadUntil(v, "result", "login", ScaledMs(2000)));
  EXPECT_EQ(v["code"].asInt(), -997);
  EXPECT_FALSE(v["signed_in"].asBool());
  ASSERT_TRUE(cli->ReadUntil(v, "result", "status", ScaledMs(2000)));
  EXPECT_EQ(v["code"].asInt(), -997);
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(2000), &code));
  EXPECT_LT(Clock::now() - start, Ms(ScaledMs(2000)));
  EXPECT_EQ(code, 128 + SIGTERM);
}

// Typed at a terminal: the password at the prompt signs in, and it shows
// nowhere, neither on the terminal nor in the log files of the home.
TEST(ClientEndToEnd, SignInThroughThePromptOfATerminal) {
  ClientSession s;
  ASSERT_TRUE(s.ok());
  testing_support::PtyProcess tty(ORV_CLI_BIN, {"--home", s.home()});
  ASSERT_TRUE(tty.WaitFor("\"event\":\"ready\"", ScaledMs(5000)));
  // Without the organisation load: this fixture holds no organisation to answer with.
  tty.Type(std::string("login ") + testing_support::kAccount + " --no-load\r");
  ASSERT_TRUE(tty.WaitFor("Password for", ScaledMs(5000))) << tty.Screen();
  tty.Type(std::string(testing_support::kPassword) + "\r");
  ASSERT_TRUE(tty.WaitFor("\"signed_in\":true", ScaledMs(15000))) << tty.Screen();
  tty.Type("status\r");
  ASSERT_TRUE(tty.WaitFor("\"status\":0", ScaledMs(5000))) << tty.Screen();
  tty.Type("quit\r");
  int code = -1;
  ASSERT_TRUE(tty.WaitExit(ScaledMs(5000), &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(tty.Screen().find(testing_support::kPassword), std::string::npos) << tty.Screen();
  EXPECT_EQ(tty.Screen().find(s.Digest()), std::string::npos);
  std::string logs;
  for (const auto& entry : fs::recursive_directory_iterator(s.home() + "/log")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    logs.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_FALSE(logs.empty());  // the session logs
  EXPECT_EQ(logs.find(testing_support::kPassword), std::string::npos);
  EXPECT_EQ(logs.find(s.Digest()), std::string::npos);
}

}  // namespace

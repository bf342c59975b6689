// orvane-cli --facade against the chat-server fixture (users, organisation
// and sessions) and the object-store fixture (head images): what the main
// window loads after an accepted sign-in, a user looked up at the server with
// its head image fetched and derived (slot 6), and a pushed organisation
// change reaching slot 4.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../facade/rows_fixture.h"
#include "cli_process.h"
#include "oss_fixture.h"
#include "support/chat_server_process.h"

namespace {

namespace fs = std::filesystem;
using protocol_test::ChatServerProcess;
using testing_support::CliProcess;

constexpr char kAccount[] = "13800000001";  // the fixture's default account, uid 1001 in companies 7 and 9

int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 5 : ms; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class FacadeRows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    ::mkdir(f_.path("run").c_str(), 0700);
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(server_.Control(R"({"op":"signin.data","users":{"1001":{"name":"Tester"},
      "1002":{"name":"Colleague","img_url":"a.png"}}})")["event"].asString(),
              "ok");
    ASSERT_EQ(server_.Control(rows_test::RowsDataSet().c_str())["event"].asString(), "ok");
    ASSERT_TRUE(fixtures::MakeImage(f_.path("a.png"), 300, 200, platform::kImagePng));
    ASSERT_TRUE(oss_.Command("seed orv-file 1002/a.png " + f_.path("a.png")));
    fs::create_directories(Home());
  }
  void TearDown() override {
    cli_.reset();
    EXPECT_TRUE(server_.Stop());
  }
  std::string Home() const { return f_.path("home"); }

  // A driver on the home, the object store set, started and signed in:
  // command ids 1 to 5 (config, config, init, login).
  CliProcess& StartAndSignIn() {
    const std::string password = "any";
    cli_ = std::make_unique<CliProcess>(
        ORV_CLI_BIN, std::vector<std::string>{"--facade", "--home", Home()}, &password, nullptr,
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + f_.path("run"), "TZ=:/etc/localtime"}, f_.path("cli.err"));
    EXPECT_TRUE(cli_->started());
    cli_->Send("config set OSS_ENDPOINT " + oss_.endpoint());
    cli_->Send("config set OSS_CA_FILE " + oss_.ca_file());
    cli_->Send("init --server 127.0.0.1 --port " + std::to_string(server_.Port("serverlist")) + " --temp " +
               f_.path("temp") + " --resources " + f_.path("res") + "/");
    cli_->Send(std::string("login ") + kAccount + " --password-fd 3");
    return *cli_;
  }
  // The next line that `match` takes, skipping others; false after timeout_ms.
  static bool NextLine(CliProcess& cli, const std::function<bool(const Json::Value&)>& match, Json::Value* out,
                       int timeout_ms = 20000) {
    const int64_t until = NowMs() + Scaled(timeout_ms);
    while (NowMs() < until) {
      if (!cli.ReadJson(*out, static_cast<int>(until - NowMs()))) return false;
      if (match(*out)) return true;
    }
    return false;
  }
  static bool Result(CliProcess& cli, int id, Json::Value* out) {
    return NextLine(cli, [id](const Json::Value& l) { return l["event"].asString() == "result" && l["id"].asInt() == id; },
                    out);
  }
  static bool Slot(CliProcess& cli, int slot, Json::Value* out) {
    return NextLine(
        cli, [slot](const Json::Value& l) { return l["event"].asString() == "slot" && l["slot"].asInt() == slot; },
        out);
  }
  // Waits for the posted organisation refresh's slot-4 line unless it came
  // already, while the login's result lines were read.
  static bool RefreshAnswered(CliProcess& cli) {
    Json::Value line;
    return cli.Transcript().find(R"("slot":4)") != std::string::npos || Slot(cli, 4, &line);
  }
  // The login's three result lines (org, sessions, login) in that order.
  static void ExpectLoginLoads(CliProcess& cli, Json::Value* org, Json::Value* sessions) {
    Json::Value login;
    ASSERT_TRUE(Result(cli, 4, org)) << cli.Transcript();
    ASSERT_TRUE(Result(cli, 4, sessions)) << cli.Transcript();
    ASSERT_TRUE(Result(cli, 4, &login)) << cli.Transcript();
    EXPECT_EQ((*org)["command"].asString(), "org");
    EXPECT_EQ((*sessions)["command"].asString(), "sessions");
    EXPECT_EQ(login["command"].asString(), "login");
    EXPECT_EQ(login["code"].asInt(), 0) << cli.Transcript();
  }
  static std::set<std::string> Keys(const Json::Value& rows) {
    std::set<std::string> keys;
    for (const auto& row : rows) keys.insert(row["key"].asString());
    return keys;
  }
  static bool Quit(CliProcess& cli) {
    cli.Send("quit");
    int code = -1;
    return cli.WaitExit(Scaled(10000), &code) && code == 0;
  }

  rows_test::RowFolders f_;
  orvtest::OssFixture oss_;
  ChatServerProcess server_;
  std::unique_ptr<CliProcess> cli_;
};

TEST_F(FacadeRows, ALoginPrintsTheOrganisationAndStoredSessionsAndAsksTheServerForBoth) {
  CliProcess& cli = StartAndSignIn();
  Json::Value org, sessions;
  ExpectLoginLoads(cli, &org, &sessions);
  EXPECT_EQ(org["code"].asInt(), 0) << cli.Transcript();
  std::set<std::string> names;
  for (const auto& row : org["nodes"]) names.insert(row["name"].asString());
  for (const char* name : {"Dev", "Tester", "Third"}) EXPECT_EQ(names.count(name), 1u) << name << org;
  EXPECT_EQ(sessions["code"].asInt(), 0);
  EXPECT_EQ(sessions["sessions"].size(), 0u);  // a fresh home stores none yet

  // The posted refreshes: the organisation's answer reaches slot 4, and the
  // sessions are stored (the next login's load lists them).
  Json::Value line;
  ASSERT_TRUE(RefreshAnswered(cli)) << cli.Transcript();
  std::set<std::string> stored;
  const int64_t until = NowMs() + Scaled(20000);
  for (int id = 5; stored.size() < 2 && NowMs() < until; ++id) {
    if (id > 5) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cli.Send("sessions");
    ASSERT_TRUE(Result(cli, id, &line)) << cli.Transcript();
    stored = Keys(line["sessions"]);
  }
  EXPECT_EQ(stored, (std::set<std::string>{"1_1002", "2_3002"}));
  ASSERT_TRUE(Quit(cli)) << cli.Transcript();

  // Signed in again on that home: the stored sessions come with the login and
  // are merged into the recent-session list.
  CliProcess& again = StartAndSignIn();
  ExpectLoginLoads(again, &org, &sessions);
  EXPECT_EQ(Keys(sessions["sessions"]), (std::set<std::string>{"1_1002", "2_3002"})) << sessions;
  again.Send("sessions --list");
  ASSERT_TRUE(Result(again, 5, &line)) << again.Transcript();
  EXPECT_EQ(Keys(line["sessions"]), (std::set<std::string>{"1_1002", "2_3002"})) << line;

  // Without the loads nothing is printed besides the login's result.
  ASSERT_TRUE(Quit(again));
  const std::string password = "any";
  cli_ = std::make_unique<CliProcess>(
      ORV_CLI_BIN, std::vector<std::string>{"--facade", "--home", Home()}, &password, nullptr,
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + f_.path("run")}, f_.path("cli.err"));
  cli_->Send("init --server 127.0.0.1 --port " + std::to_string(server_.Port("serverlist")));
  cli_->Send(std::string("login ") + kAccount + " --password-fd 3 --no-load");
  ASSERT_TRUE(Result(*cli_, 2, &line)) << cli_->Transcript();
  EXPECT_EQ(line["command"].asString(), "login");
  EXPECT_EQ(line["code"].asInt(), 0);
  EXPECT_EQ(cli_->Transcript().find(R"("command":"org")"), std::string::npos);
  EXPECT_TRUE(Quit(*cli_));
}

TEST_F(FacadeRows, AUserAtTheServerGetsItsHeadImageAndAPushedChangeReachesTheTree) {
  CliProcess& cli = StartAndSignIn();
  Json::Value org, sessions, line;
  ExpectLoginLoads(cli, &org, &sessions);
  ASSERT_TRUE(RefreshAnswered(cli)) << cli.Transcript();

  cli.Send("user 1002 --mode 3");
  ASSERT_TRUE(Result(cli, 5, &line)) << cli.Transcript();
  EXPECT_EQ(line["code"].asInt(), 0) << line;
  EXPECT_EQ(line["user"]["name"].asString(), "Colleague");
  EXPECT_EQ(line["user"]["head"]["file"].asString(), "a.png");
  ASSERT_TRUE(Slot(cli, 6, &line)) << cli.Transcript();
  ASSERT_EQ(line["count"].asInt(), 1) << line;
  EXPECT_EQ(line["downloads"][0]["uid"].asInt(), 1002);
  const std::string stored = Home() + "/1001/usericon/a.png";
  EXPECT_EQ(line["downloads"][0]["path"].asString(), stored);
  EXPECT_EQ(fixtures::Identify(stored, "%w %h"), "300 200");
  const std::string derived = f_.path("temp/AppCache/headicon/");
  EXPECT_EQ(fixtures::Identify(derived + "large_a.png", "%w %h"), "128 128");
  EXPECT_EQ(fixtures::Identify(derived + "small_a.png", "%w %h"), "42 42");
  EXPECT_TRUE(rows_test::IsIcon(derived + "icon_a.ico", 128, f_.path("extracted")));

  // A person renamed at the server: one slot 4 line with that row.
  ASSERT_EQ(server_.Control(R"({"op":"push","cmdid":50,"type":"im.OrganizationUpdateNotify","body":{"organization":[
      {"companyUser":[{"cid":7,"uid":1003,"username":"Third renamed","belong_department":"70,",
        "update_time":"200","opt_type":1}]}]}})")["event"].asString(),
            "ok");
  ASSERT_TRUE(Slot(cli, 4, &line)) << cli.Transcript();
  std::set<std::string> names;
  for (const auto& row : line["nodes"]) names.insert(row["name"].asString());
  EXPECT_EQ(names.count("Third renamed"), 1u) << line;
  ASSERT_TRUE(Quit(cli)) << cli.Transcript();
  size_t slot4 = 0;
  for (size_t at = cli.Transcript().find(R"("slot":4)"); at != std::string::npos;
       at = cli.Transcript().find(R"("slot":4)", at + 1))
    ++slot4;
  EXPECT_EQ(slot4, 2u) << cli.Transcript();  // the refresh and the push, once each
}

}  // namespace

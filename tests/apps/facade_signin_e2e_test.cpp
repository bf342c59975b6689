// orvane-cli --facade signing in against the chat-server fixture: the
// accepted reply and the connection slot, the polled statuses (slot 5), the
// away report (slot 2), a forced sign-out (slot 9), the account held against
// a second process until the first signs out or is killed, a dropped link
// (slot 1 twice), and neither password nor digest in any output or log.
// Each driver has its own home; they share one runtime folder (the account
// mutexes live there).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_process.h"
#include "support/chat_server_process.h"

namespace {

namespace fs = std::filesystem;
using protocol_test::ChatServerProcess;
using testing_support::CliProcess;
using testing_support::ReadAllFiles;

constexpr char kAccount[] = "13800000042";
constexpr char kPassword[] = "Vq9-facade-signin";
constexpr int kUid = 1042;

int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 5 : ms; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class FacadeSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_facade_signin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::mkdir((root_ + "/run").c_str(), 0700);
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(server_.Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    Json::Value accounts;
    accounts["op"] = "accounts";
    Json::Value& a = accounts["accounts"][kAccount];
    a["digest"] = Digest();
    a["uid"] = kUid;
    a["name"] = "Facade Tester";
    Json::Value company;
    company["cid"] = 3;
    company["short_name"] = "Three";
    company["is_admin"] = 0;
    company["oa_url"] = "https://oa.example/3";
    a["companies"].append(company);
    ASSERT_EQ(server_.Control(accounts)["event"].asString(), "ok");
  }
  void TearDown() override {
    drivers_.clear();  // each ends the process it started
    EXPECT_TRUE(server_.Stop());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::string Digest() { return cli::MakePasswordDigest(cli::kDefaultPasswordSalt, kPassword); }

  // A driver on home `name`, the password on descriptors 3 and 4, both logs
  // at their most verbose (the UI log on standard error), its standard error
  // kept in <root>/<name>.err.
  CliProcess& Start(const std::string& name) {
    const std::string password = kPassword;
    drivers_.push_back(std::make_unique<CliProcess>(
        ORV_CLI_BIN, std::vector<std::string>{"--facade", "--home", root_ + "/" + name}, &password, &password,
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + root_ + "/run", "GLOG_v=3", "GLOG_logtostderr=1",
                                 "TZ=:/etc/localtime"},
        root_ + "/" + name + ".err"));
    CliProcess& cli = *drivers_.back();
    EXPECT_TRUE(cli.started());
    return cli;
  }
  // Settings for a keep-alive each 200 ms (a dropped link is noticed at the
  // next one) and a quick reconnect, ENABLE_LOGGING on, then init: ids 1 to 6.
  void Init(CliProcess& cli) {
    cli.Send("config set CLIENT_KEEP_ALIVE_FLOOR_MS 200");
    cli.Send("config set CLIENT_KEEP_ALIVE_MARGIN_MS 60000");
    cli.Send("config set CLIENT_RECONNECT_STEP_MS 200");
    cli.Send("config set CLIENT_REQUEST_TIMEOUT_MS 3000");
    cli.Send("config set ENABLE_LOGGING 1");
    cli.Send("init --server 127.0.0.1 --port " + std::to_string(server_.Port("serverlist")));
    Json::Value line;
    ASSERT_TRUE(Result(cli, 6, &line)) << cli.Transcript();
    ASSERT_EQ(line["code"].asInt(), 0) << cli.Transcript();
  }
  // The next line that `match` takes, skipping others; false after timeout_ms.
  static bool NextLine(CliProcess& cli, const std::function<bool(const Json::Value&)>& match, Json::Value* out,
                       int timeout_ms) {
    const int64_t until = NowMs() + Scaled(timeout_ms);
    while (NowMs() < until) {
      if (!cli.ReadJson(*out, static_cast<int>(until - NowMs()))) return false;
      if (match(*out)) return true;
    }
    return false;
  }
  // The result of command `id`.
  static bool Result(CliProcess& cli, int id, Json::Value* out, int timeout_ms = 20000) {
    return NextLine(cli, [id](const Json::Value& l) { return l["event"].asString() == "result" && l["id"].asInt() == id; },
                    out, timeout_ms);
  }
  // The next line of slot `slot`.
  static bool Slot(CliProcess& cli, int slot, Json::Value* out, int timeout_ms = 10000) {
    return NextLine(
        cli, [slot](const Json::Value& l) { return l["event"].asString() == "slot" && l["slot"].asInt() == slot; },
        out, timeout_ms);
  }
  // The connection slot's first line (online after the sign-in), read now
  // unless it came before the login's result.
  static void SawOnline(CliProcess& cli) {
    if (cli.Transcript().find(R"({"event":"slot","offline":false,"slot":1})") != std::string::npos) return;
    Json::Value line;
    ASSERT_TRUE(Slot(cli, 1, &line)) << cli.Transcript();
    EXPECT_FALSE(line["offline"].asBool());
  }
  static bool Quit(CliProcess& cli, int id) {
    const int64_t start = NowMs();
    cli.Send("quit");
    Json::Value line;
    int code = -1;
    const bool ended = Result(cli, id, &line, 5000) && cli.WaitExit(Scaled(3000), &code) && code == 0;
    return ended && NowMs() - start < Scaled(2000);
  }
  void ExpectNoSecretAnywhere() {
    std::string everything = ReadAllFiles(root_);
    for (const auto& driver : drivers_) everything += driver->Transcript();
    ASSERT_NE(everything.find("[BEGIN] Invoke Login API!"), std::string::npos) << "no log was written";
    EXPECT_EQ(everything.find(kPassword), std::string::npos);
    EXPECT_EQ(everything.find(Digest()), std::string::npos);
  }

  std::string root_;
  ChatServerProcess server_;
  std::vector<std::unique_ptr<CliProcess>> drivers_;
};

TEST_F(FacadeSignIn, SignInPollsAwayForcedSignOutAndTheAccountHeldAgainstASecondProcess) {
  CliProcess& a = Start("a");
  Init(a);
  a.Send("login " + std::string(kAccount) + " --password-fd 3 --no-load");
  Json::Value line;
  ASSERT_TRUE(Result(a, 7, &line)) << a.Transcript();
  EXPECT_EQ(line["code"].asInt(), 0) << a.Transcript();
  EXPECT_TRUE(line["signed_in"].asBool());
  EXPECT_EQ(line["uid"].asInt(), kUid);
  EXPECT_EQ(line["text"].asString(), "");
  EXPECT_EQ(line["companies"][0]["cid"].asInt(), 3);
  SawOnline(a);
  // The first poll's statuses (the fixture's two users, new to the cache).
  a.Send("wait slot 5");
  ASSERT_TRUE(Result(a, 8, &line));
  ASSERT_EQ(line["code"].asInt(), 0) << a.Transcript();
  const Json::Value& users = line["line"]["users"];
  ASSERT_EQ(users.size(), 2u) << line;
  EXPECT_EQ(users[0]["uid"].asInt(), 1002);
  EXPECT_EQ(users[0]["status"].asInt(), 1);
  EXPECT_EQ(users[0]["device"].asInt(), 2);
  EXPECT_EQ(users[1]["uid"].asInt(), 1003);
  EXPECT_EQ(users[1]["status"].asInt(), 3);
  a.Send("status");
  ASSERT_TRUE(Result(a, 9, &line));
  EXPECT_EQ(line["uid"].asInt(), kUid);
  // Idle past three minutes: away.
  a.Send("idle 181");
  ASSERT_TRUE(Slot(a, 2, &line, 3000)) << a.Transcript();
  EXPECT_EQ(line["away"].asInt(), 1);

  // A second process on the same account is refused; the first stays in.
  CliProcess& b = Start("b");
  Init(b);
  b.Send("login " + std::string(kAccount) + " --password-fd 3 --no-load");
  ASSERT_TRUE(Result(b, 7, &line)) << b.Transcript();
  EXPECT_EQ(line["code"].asInt(), -1);
  EXPECT_FALSE(line["signed_in"].asBool());
  EXPECT_EQ(line["text"].asString(), "该帐号已经登录！");

  // The server signs the first out (password changed): one quit_login.
  ASSERT_EQ(server_.Control(R"({"op":"push","cmdid":13,"seq":41,"uid":0,"type":"im.ChgStatusNotify",)"
                            R"("body":{"userStatus":[{"uid":1042,"status":0,"reason":-1003}]}})")["event"]
                .asString(),
            "ok");
  ASSERT_TRUE(Slot(a, 9, &line)) << a.Transcript();
  EXPECT_EQ(line["name"].asString(), "quit_login");
  // As the application's logout worker: sign out, then the second gets in.
  a.Send("logout");
  ASSERT_TRUE(Result(a, 11, &line)) << a.Transcript();
  EXPECT_TRUE(line["signed_out"].asBool());
  a.Send("logout");
  ASSERT_TRUE(Result(a, 12, &line));
  EXPECT_EQ(line["code"].asInt(), 1);
  b.Send("login " + std::string(kAccount) + " --password-fd 4 --no-load");
  ASSERT_TRUE(Result(b, 8, &line)) << b.Transcript();
  EXPECT_TRUE(line["signed_in"].asBool()) << b.Transcript();
  EXPECT_EQ(a.Transcript().find("quit_login", a.Transcript().find("quit_login") + 1), std::string::npos)
      << "quit_login twice";

  // Killed while it holds the account: a third process gets it.
  b.Signal(SIGKILL);
  int code = 0;
  ASSERT_TRUE(b.WaitExit(Scaled(5000), &code));
  CliProcess& c = Start("c");
  Init(c);
  c.Send("login " + std::string(kAccount) + " --password-fd 3 --no-load");
  ASSERT_TRUE(Result(c, 7, &line)) << c.Transcript();
  EXPECT_TRUE(line["signed_in"].asBool()) << c.Transcript();

  a.Send("shutdown");
  ASSERT_TRUE(Result(a, 13, &line));
  EXPECT_TRUE(Quit(a, 14)) << a.Transcript();
  c.Send("logout");
  ASSERT_TRUE(Result(c, 8, &line));
  EXPECT_TRUE(Quit(c, 9)) << c.Transcript();
  ExpectNoSecretAnywhere();
}

TEST_F(FacadeSignIn, ADroppedLinkGivesSlotOneOfflineThenOnlineOnceEachWhileCommandsGoOn) {
  CliProcess& a = Start("a");
  Init(a);
  a.Send("login " + std::string(kAccount) + " --password-fd 3 --no-load");
  Json::Value line;
  ASSERT_TRUE(Result(a, 7, &line)) << a.Transcript();
  ASSERT_TRUE(line["signed_in"].asBool()) << a.Transcript();
  SawOnline(a);
  ASSERT_EQ(server_.Control(R"({"op":"drop","uid":1042})")["event"].asString(), "ok");
  // Settings reads reach the store meanwhile and each answers.
  int id = 7;
  for (int i = 0; i < 20; ++i) a.Send("config get CLIENT_RECONNECT_STEP_MS");
  id += 20;
  std::vector<bool> offline;
  int answered = 0;
  int64_t until = NowMs() + Scaled(20000);
  while (NowMs() < until && (offline.size() < 2 || answered < 20)) {
    if (!a.ReadJson(line, static_cast<int>(until - NowMs()))) break;
    if (line["event"].asString() == "slot" && line["slot"].asInt() == 1) offline.push_back(line["offline"].asBool());
    if (line["event"].asString() == "result" && line["command"].asString() == "config get") {
      EXPECT_EQ(line["value"].asString(), "200");
      ++answered;
    }
  }
  EXPECT_EQ(answered, 20);
  EXPECT_EQ(offline, (std::vector<bool>{true, false})) << a.Transcript();
  // Nothing more on slot 1 within a second.
  until = NowMs() + 1000;
  while (NowMs() < until && a.ReadJson(line, static_cast<int>(until - NowMs())))
    EXPECT_FALSE(line["event"].asString() == "slot" && line["slot"].asInt() == 1) << line;
  EXPECT_TRUE(Quit(a, ++id)) << a.Transcript();
  ExpectNoSecretAnywhere();
}

}  // namespace

// orvane-cli --facade's requests against the chat-server and object-store
// fixtures on a fresh home: the upgrade package with slot 8's progress and a
// cancel, sessions, verification codes, pinyin, and a new password that the
// server and the store take as its digest, after which a new driver on that
// home signs in with the saved digest; neither password nor digest shows in
// any log or output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_process.h"
#include "common/md5_util.h"
#include "oss_fixture.h"
#include "support/chat_server_process.h"
#include "support/upgrade_offer.h"

namespace {

namespace fs = std::filesystem;
using protocol_test::ChatServerProcess;
using testing_support::CliProcess;
using testing_support::ReadAllFiles;

constexpr char kAccount[] = "13800000077";
constexpr char kPassword[] = "Old-pass-9q2";
constexpr char kNewPassword[] = "New-pass-7z4";
constexpr int kUid = 1077;
constexpr char kTokenId[] = "AKID-driver";
constexpr char kTokenSecret[] = "secret-driver";
constexpr char kSecurityToken[] = "token-driver";

int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 5 : ms; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string DigestOf(const char* password) { return cli::MakePasswordDigest(cli::kDefaultPasswordSalt, password); }

orvtest::OssFixtureOptions Credentials() {
  orvtest::OssFixtureOptions o;
  o.credentials_json =
      std::string("{\"") + kTokenId + "\":{\"secret\":\"" + kTokenSecret + "\",\"token\":\"" + kSecurityToken + "\"}}";
  return o;
}

// A driver and the number of the next command it reads.
struct Driver {
  std::unique_ptr<CliProcess> process;
  int next_id = 1;
  int Send(const std::string& line) {
    process->Send(line);
    return next_id++;
  }
  bool Next(const std::function<bool(const Json::Value&)>& match, Json::Value* out, int timeout_ms) {
    const int64_t until = NowMs() + Scaled(timeout_ms);
    while (NowMs() < until) {
      if (!process->ReadJson(*out, static_cast<int>(until - NowMs()))) return false;
      if (match(*out)) return true;
    }
    return false;
  }
  Json::Value Result(int id, int timeout_ms = 30000) {
    Json::Value line;
    if (!Next([id](const Json::Value& l) { return l["event"].asString() == "result" && l["id"].asInt() == id; },
              &line, timeout_ms))
      return Json::Value();
    return line;
  }
  Json::Value Run(const std::string& line, int timeout_ms = 30000) { return Result(Send(line), timeout_ms); }
};

class FacadeRequests : public ::testing::Test {
 protected:
  FacadeRequests() : oss_(Credentials()) {}
  void SetUp() override {
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_facade_requests_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::mkdir((root_ + "/run").c_str(), 0700);
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(server_.Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    ASSERT_EQ(server_.Control(R"({"op":"chat.load","data":{}})")["event"].asString(), "ok");
    Json::Value accounts;
    accounts["op"] = "accounts";
    Json::Value& a = accounts["accounts"][kAccount];
    a["digest"] = DigestOf(kPassword);
    a["uid"] = kUid;
    a["name"] = "Request Tester";
    Json::Value company;
    company["cid"] = 7;
    company["short_name"] = "Seven";
    company["is_admin"] = 0;
    a["companies"].append(company);
    ASSERT_EQ(server_.Control(accounts)["event"].asString(), "ok");
  }
  void TearDown() override {
    for (Driver& d : drivers_) d.process.reset();  // each ends the process it started
    EXPECT_TRUE(server_.Stop());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A driver on <root>/home: the old password on descriptor 3, the new one
  // on 4, both logs at their most verbose (the UI log on standard error).
  Driver& Start() {
    const std::string first = kPassword;
    const std::string second = kNewPassword;
    drivers_.emplace_back();
    Driver& d = drivers_.back();
    d.process = std::make_unique<CliProcess>(
        ORV_CLI_BIN, std::vector<std::string>{"--facade", "--home", root_ + "/home"}, &first, &second,
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + root_ + "/run", "GLOG_v=3", "GLOG_logtostderr=1",
                                 "TZ=:/etc/localtime"},
        root_ + "/driver" + std::to_string(drivers_.size()) + ".err");
    EXPECT_TRUE(d.process->started());
    for (const std::string& row :
         {"OSS_ENDPOINT " + oss_.endpoint(), "OSS_CA_FILE " + oss_.ca_file(), std::string("OSS_PATH_STYLE 1"),
          std::string("CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS 1500"), std::string("ENABLE_LOGGING 1")})
      EXPECT_EQ(d.Run("config set " + row)["code"].asInt(), 0) << d.process->Transcript();
    const Json::Value init = d.Run("init --server 127.0.0.1 --port " + std::to_string(server_.Port("serverlist")));
    EXPECT_EQ(init["code"].asInt(), 0) << d.process->Transcript();
    return d;
  }
  void Offer(const std::string& url, const std::string& md5) {
    const Json::Value command =
        protocol_test::UpgradeOfferCommand({url, md5, kTokenId, kTokenSecret, kSecurityToken});
    ASSERT_EQ(server_.Control(command)["event"].asString(), "ok");
  }
  static bool IsSlot8(const Json::Value& l) { return l["event"].asString() == "slot" && l["slot"].asInt() == 8; }

  std::string root_;
  orvtest::OssFixture oss_;
  ChatServerProcess server_;
  std::deque<Driver> drivers_;
};

TEST_F(FacadeRequests, UpgradeSessionsCodesAndANewPasswordSignedInAgainFromTheSavedDigest) {
  const std::string bytes(450001, 'u');
  const std::string md5 = util::Md5Hex(bytes);
  {
    std::ofstream(root_ + "/seed.bin", std::ios::binary) << bytes;
  }
  ASSERT_TRUE(oss_.Command("seed orv-upgrade win/" + md5 + ".zip " + root_ + "/seed.bin"));
  Offer("orv-upgrade/win/" + md5 + ".zip", md5);

  Driver& a = Start();
  Json::Value line = a.Run(std::string("login ") + kAccount + " --password-fd 3 --no-load");
  ASSERT_TRUE(line["signed_in"].asBool()) << a.process->Transcript();

  // A download held between blocks, cancelled: no package.
  ASSERT_TRUE(oss_.Command("fault 5xx 2 range=200000"));
  const int held = a.Send("upgrade check --download");
  ASSERT_TRUE(a.Next([](const Json::Value& l) { return IsSlot8(l) && l["done"].asUInt64() > 0; }, &line, 30000))
      << a.process->Transcript();
  line = a.Run("upgrade cancel");
  EXPECT_EQ(line["code"].asInt(), 0) << a.process->Transcript();
  EXPECT_TRUE(line["result"].asBool());
  line = a.Result(held);
  EXPECT_EQ(line["result"].asInt(), 0) << a.process->Transcript();
  const std::string package = root_ + "/home/app_upgrade/" + md5 + ".zip";
  EXPECT_FALSE(fs::exists(package));

  // The whole download: progress in slot 8, then 1; the next check finds it.
  // A block's progress comes through the notification thread, so the last
  // one can trail the command's result, after which the slot is gone. The
  // end reports (finished, or the cancelled download's ended) carry no sizes
  // and may come before the result.
  const int download = a.Send("upgrade check --download");
  uint64_t done = 0;
  ASSERT_TRUE(a.Next(
      [&](const Json::Value& l) {
        if (IsSlot8(l) && (l["state"].asInt() == 2 || l["state"].asInt() == 3)) {
          EXPECT_EQ(l["total"].asUInt64(), bytes.size()) << l;
          EXPECT_GE(l["done"].asUInt64(), done) << l;
          done = l["done"].asUInt64();
        }
        return l["event"].asString() == "result" && l["id"].asInt() == download;
      },
      &line, 60000))
      << a.process->Transcript();
  EXPECT_EQ(line["result"].asInt(), 1) << a.process->Transcript();
  EXPECT_GE(done, 200000u) << "progress while the package downloads";
  EXPECT_LE(done, bytes.size());
  EXPECT_EQ(line["version"]["version_id"].asString(), "320");
  line = a.Run("upgrade check");
  EXPECT_EQ(line["result"].asInt(), 9) << a.process->Transcript();
  EXPECT_EQ(fs::path(line["version"]["package_path"].asString()), fs::path(package));

  // Sessions, once the stored ones are loaded as the main window does.
  EXPECT_EQ(a.Run("sessions")["code"].asInt(), 0) << a.process->Transcript();
  line = a.Run("session create 1002 1003");
  ASSERT_TRUE(line["result"].asBool()) << a.process->Transcript();
  const std::string key = line["session"]["key"].asString();
  ASSERT_EQ(key.rfind("2_", 0), 0u) << line;
  const std::string sid = key.substr(2);
  EXPECT_EQ(line["session"]["date"].asString().size(), 10u) << line;
  line = a.Run("session rename " + sid + " Team of Three");
  EXPECT_TRUE(line["result"].asBool()) << a.process->Transcript();
  line = a.Run("session info " + sid + " --mode 3");
  EXPECT_TRUE(line["result"].asBool()) << a.process->Transcript();
  EXPECT_EQ(line["session"]["name"].asString(), "Team of Three") << line;
  EXPECT_EQ(a.Run("session info @1002")["result"].asBool(), false);
  EXPECT_EQ(a.Run("session info nonsense")["code"].asInt(), cli::kUsage);

  // Codes and keys.
  line = a.Run("verify send 13800000009");
  EXPECT_EQ(line["result"].asInt(), 1) << a.process->Transcript();
  line = a.Run("verify check 13800000009 246810");
  EXPECT_EQ(line["result"].asInt(), 1) << a.process->Transcript();
  line = a.Run("verify check 13800000009 111111");
  EXPECT_EQ(line["result"].asInt(), 0);
  EXPECT_EQ(line["text"].asString(), "手机验证码错误！");
  line = a.Run("pinyin 张三");
  EXPECT_EQ(line["keys"].size(), 2u) << line;

  // The new password: only its digest goes to the server, which takes it
  // as the account's.
  EXPECT_EQ(a.Run("profile set --password")["code"].asInt(), cli::kUsage);
  line = a.Run("profile set --password-fd 4");
  EXPECT_TRUE(line["result"].asBool()) << a.process->Transcript();
  const auto updates = server_.Events(ChatServerProcess::Received(17));
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["body"]["password"].asString(), DigestOf(kNewPassword));
  a.Run("quit");
  int code = -1;
  EXPECT_TRUE(a.process->WaitExit(Scaled(10000), &code));

  // A new driver on the same home signs in with the saved digest.
  Driver& b = Start();
  line = b.Run(std::string("login ") + kAccount + " --saved --no-load");
  EXPECT_TRUE(line["signed_in"].asBool()) << b.process->Transcript();
  line = b.Run("login 13800000000 --saved");
  EXPECT_FALSE(line["signed_in"].asBool());
  b.Run("quit");
  EXPECT_TRUE(b.process->WaitExit(Scaled(10000), &code));

  std::string everything = ReadAllFiles(root_);
  for (const Driver& d : drivers_) everything += d.process->Transcript();
  ASSERT_NE(everything.find("[BEGIN] Invoke Login API!"), std::string::npos) << "no log was written";
  for (const std::string& secret : {std::string(kPassword), std::string(kNewPassword), DigestOf(kPassword),
                                    DigestOf(kNewPassword)})
    EXPECT_EQ(everything.find(secret), std::string::npos) << "a secret shows";
}

}  // namespace
